#include "sample_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "packet_layout.h"
#include "qfn/bytes.h"
#include "qfn/pfm1.h"
#include "qrp/qrp.h"
#include "server_interface.h"
#include "wire.h"

namespace monitor {

namespace {

using namespace packet;

// Activities remembered per kind at most: one agent has one per calling thread.
constexpr size_t kMaxActivities = 65536;
constexpr status__t kCannotListen = 0x1C010010;  // reported as an unbound handle
constexpr int kStopCheckMs = 100;                // how soon a receiving thread sees the end
// Datagrams a receiving thread takes at once: the fragments of a sample come together, and
// one thread that takes them all spares a receive a fragment and the join across threads.
constexpr size_t kReceiveBatch = 4;
// Requests being joined at most, and the bytes of their datagrams (beyond, a request's
// fragments go on to the double).
constexpr size_t kMaxAssemblies = 4096;
constexpr size_t kMaxAssemblyBytes = 4 * kMaxArea;

using ActivityKey = std::array<uint8_t, 16>;

ActivityKey KeyAt(const uint8_t* p) {
  ActivityKey key;
  memcpy(key.data(), p, key.size());
  return key;
}

bool IsInterface(const uint8_t* p, const uuid__t& id) {
  return qfn::LoadLE32(p) == id.time_high && qfn::LoadLE16(p + 4) == id.time_low &&
         qfn::LoadLE16(p + 6) == id.reserved && p[8] == id.family &&
         memcmp(p + 9, id.host, sizeof id.host) == 0;
}

// The representation word from header bytes 4 and 5, as the runtime gives it to stubs.
uint32_t DrepOf(const uint8_t* p) {
  return ((p[kRepresentation] >> 4) & 0x0F) |
         (static_cast<uint32_t>(p[kRepresentation] & 0x0F) << 4) |
         (static_cast<uint32_t>(p[kRepresentation + 1] & 0x0F) << 8);
}

bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

class Socket {
 public:
  // A datagram socket on 127.0.0.1:port whose receives end after kStopCheckMs.
  explicit Socket(uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a = Loopback(port);
    timeval wait{0, kStopCheckMs * 1000};
    if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (fd_ >= 0) close(fd_);
      PFM1__Raise(kCannotListen);
    }
  }
  ~Socket() { close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  uint16_t port() const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
  }
  // The datagram's size, or -1 when none came in time.
  ssize_t Receive(std::vector<uint8_t>& into, sockaddr_in* from) const {
    socklen_t length = sizeof *from;
    return recvfrom(fd_, into.data(), into.size(), 0, reinterpret_cast<sockaddr*>(from), &length);
  }
  // Up to kReceiveBatch datagrams, waiting only for the first: into[i] holds datagram i,
  // sizes[i] its size and from[i] its sender. The number taken, or -1 when none came in time.
  int ReceiveBatch(std::array<std::vector<uint8_t>, kReceiveBatch>& into,
                   std::array<size_t, kReceiveBatch>& sizes,
                   std::array<sockaddr_in, kReceiveBatch>& from) const {
    std::array<iovec, kReceiveBatch> parts{};
    std::array<mmsghdr, kReceiveBatch> messages{};
    for (size_t i = 0; i < kReceiveBatch; ++i) {
      parts[i] = {into[i].data(), into[i].size()};
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_name = &from[i];
      messages[i].msg_hdr.msg_namelen = sizeof from[i];
    }
    const int taken = recvmmsg(fd_, messages.data(), kReceiveBatch, MSG_WAITFORONE, nullptr);
    for (int i = 0; i < taken; ++i)
      sizes[static_cast<size_t>(i)] = messages[static_cast<size_t>(i)].msg_len;
    return taken;
  }
  void Send(const uint8_t* data, size_t size, const sockaddr_in& to) const {
    sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_;
};

// Up to kMaxActivities values by activity; when full, one makes room for a new one.
template <typename Value>
class ActivityTable {
 public:
  void Put(const ActivityKey& key, Value value) {
    std::lock_guard<std::mutex> hold(lock_);
    if (values_.size() >= kMaxActivities && values_.count(key) == 0) values_.erase(values_.begin());
    values_[key] = std::move(value);
  }
  std::optional<Value> Get(const ActivityKey& key) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

 private:
  mutable std::mutex lock_;
  std::map<ActivityKey, Value> values_;
};

// The fragments of one sample request that came so far, by number.
struct Assembly {
  uint32_t sequence = 0;
  std::map<uint16_t, std::vector<uint8_t>> datagrams;
  size_t bytes = 0;
  int last = -1;  // the number of the last fragment, once it came
};

// The response the relay sent to the latest sample of an activity.
struct AnsweredSample {
  uint32_t sequence = 0;
  std::vector<uint8_t> response;
};

}  // namespace

std::optional<SampleCall> AnswerableSample(const uint8_t* p, size_t size, uint32_t boot_time) {
  if (size < kHeader || p[kVersion] != kProtocolVersion || p[kType] != kRequest)
    return std::nullopt;
  if ((p[kRepresentation] & 0xF0) != kLittleEndianAscii) return std::nullopt;
  if ((p[kFlags] & (kForwarded | kMaybe)) != 0 || p[kAuthentication] != 0) return std::nullopt;
  if (!IsInterface(p + kInterface, kServerInterface.id) ||
      qfn::LoadLE32(p + kInterfaceVersion) != kServerInterface.version ||
      qfn::LoadLE16(p + kOpnum) != kSample)
    return std::nullopt;
  const bool fragment = (p[kFlags] & kFrag) != 0;
  const uint16_t number = qfn::LoadLE16(p + kFragment);
  if (!fragment && number != 0) return std::nullopt;
  const uint32_t boot = qfn::LoadLE32(p + kBootTime);
  if (boot_time == 0 || (boot != 0 && boot != boot_time)) return std::nullopt;
  const size_t body = qfn::LoadLE16(p + kBodyLength);
  if (body > size - kHeader) return std::nullopt;
  SampleCall call{p + kHeader, body, DrepOf(p)};
  call.fragment = fragment;
  call.number = number;
  call.last = !fragment || (p[kFlags] & kLastFrag) != 0;
  call.wants_ack = fragment && !call.last && (p[kFlags] & kNoFack) == 0;
  return call;
}

std::vector<uint8_t> SampleResponse(const uint8_t* request, uint32_t boot_time, uint32_t status) {
  Writer body(kLittleAscii);
  EncodeStatus(body, status);
  std::vector<uint8_t> response(kHeader + body.size());
  memcpy(response.data(), request, kHeader);
  if (body.size() != 0) memcpy(response.data() + kHeader, body.bytes().data(), body.size());
  uint8_t* h = response.data();
  h[kType] = kResponse;
  h[kFlags] = 0;
  h[kRepresentation] = kLittleEndianAscii;
  h[kRepresentation + 1] = h[kRepresentation + 2] = h[kRepresentation + 3] = 0;
  qfn::StoreLE32(h + kBootTime, boot_time);
  qfn::StoreLE16(h + kBodyLength, static_cast<uint16_t>(body.size()));
  qfn::StoreLE16(h + kFragment, 0);
  return response;
}

class SampleResponder::Relay {
 public:
  Relay(Monitor& state, uint16_t port, uint16_t double_port, unsigned threads)
      : state_(state), front_(port), back_(0), double_(Loopback(double_port)) {
    back_thread_ = std::thread([this] { ServeDouble(); });
    for (unsigned i = 0; i < threads; ++i) front_threads_.emplace_back([this] { ServeAgent(); });
  }
  ~Relay() {
    stop_ = true;
    for (std::thread& t : front_threads_) t.join();
    back_thread_.join();
  }
  uint16_t port() const { return front_.port(); }

 private:
  // One of the threads that take the agent's datagrams from the announced port.
  void ServeAgent() {
    std::array<std::vector<uint8_t>, kReceiveBatch> packets;
    for (std::vector<uint8_t>& packet : packets) packet.resize(kMaxDatagram);
    std::array<size_t, kReceiveBatch> sizes{};
    std::array<sockaddr_in, kReceiveBatch> from{};
    while (!stop_) {
      const int taken = front_.ReceiveBatch(packets, sizes, from);
      if (taken <= 0) continue;
      const ReceiveTime received = ReceiveTime::Now();
      for (size_t i = 0; i < static_cast<size_t>(taken); ++i)
        FromAgent(packets[i].data(), sizes[i], from[i], received);
    }
  }

  void FromAgent(const uint8_t* p, size_t n, const sockaddr_in& from, const ReceiveTime& received) {
    if (n < kHeader) return back_.Send(p, n, double_);
    const ActivityKey activity = KeyAt(p + kActivity);
    const uint32_t sequence = qfn::LoadLE32(p + kSequence);
    if (std::optional<SampleCall> call = AnswerableSample(p, n, boot_time_.load())) {
      if (Replay(activity, sequence, from)) return;
      if (call->fragment) return Join(*call, p, n, activity, sequence, from, received);
      if (Answer(*call, p, activity, sequence, from, received)) return;
    } else if ((p[kType] == kPing || p[kType] == kAck) &&
               (p[kRepresentation] & 0xF0) == kLittleEndianAscii) {
      // The runtime answers a ping of a call it replied to with the reply again.
      if (p[kType] == kPing ? Replay(activity, sequence, from) : IsAnswered(activity, sequence))
        return;
    }
    Pass(p, n, activity, from);
  }

  void Pass(const uint8_t* p, size_t n, const ActivityKey& activity, const sockaddr_in& from) {
    agents_.Put(activity, from);
    {
      std::lock_guard<std::mutex> hold(agent_lock_);
      last_agent_ = from;
    }
    // The answer to a callback of the double goes back to the socket that made it.
    back_.Send(p, n, callers_.Get(activity).value_or(double_));
  }

  // One fragment of a sample request: the fragments of a request come to any of the
  // threads; the one that completes it answers. A burst's last fragment is acknowledged
  // with the last fragment up to which all came, as the runtime does.
  void Join(const SampleCall& call, const uint8_t* p, size_t n, const ActivityKey& activity,
            uint32_t sequence, const sockaddr_in& from, const ReceiveTime& received) {
    std::vector<std::vector<uint8_t>> whole, refused;
    int contiguous = -1;
    {
      std::lock_guard<std::mutex> hold(assembly_lock_);
      auto take = [this](std::map<ActivityKey, Assembly>::iterator at,
                         std::vector<std::vector<uint8_t>>* into) {
        assembly_bytes_ -= at->second.bytes;
        if (into != nullptr)
          for (auto& [number, datagram] : at->second.datagrams)
            into->push_back(std::move(datagram));
        assemblies_.erase(at);
      };
      auto at = assemblies_.find(activity);
      if (at != assemblies_.end() && at->second.sequence != sequence) {
        take(at, nullptr);  // the client gave that request up
        at = assemblies_.end();
      }
      if (at == assemblies_.end()) {
        if (assemblies_.size() >= kMaxAssemblies) take(assemblies_.begin(), nullptr);
        at = assemblies_.emplace(activity, Assembly{sequence}).first;
      }
      Assembly& a = at->second;
      if (assembly_bytes_ + n > kMaxAssemblyBytes) {
        take(at, &refused);
        refused.emplace_back(p, p + n);
      } else {
        if (a.datagrams.emplace(call.number, std::vector<uint8_t>(p, p + n)).second) {
          a.bytes += n;
          assembly_bytes_ += n;
        }
        if (call.last) a.last = call.number;
        for (const auto& entry : a.datagrams) {
          if (entry.first != contiguous + 1) break;
          contiguous = entry.first;
        }
        if (a.last >= 0 && contiguous == a.last) take(at, &whole);
      }
    }
    for (const std::vector<uint8_t>& d : refused) Pass(d.data(), d.size(), activity, from);
    if (!refused.empty()) return;
    if (whole.empty()) {
      if (call.wants_ack && contiguous >= 0) SendFack(p, static_cast<uint16_t>(contiguous), from);
      return;
    }
    std::vector<uint8_t> body;
    for (const std::vector<uint8_t>& d : whole) {
      const uint8_t* part = d.data() + kHeader;
      body.insert(body.end(), part, part + qfn::LoadLE16(d.data() + kBodyLength));
    }
    SampleCall joined{body.data(), body.size(), call.drep};
    if (Answer(joined, whole.front().data(), activity, sequence, from, received)) return;
    for (const std::vector<uint8_t>& d : whole) Pass(d.data(), d.size(), activity, from);
  }

  void SendFack(const uint8_t* fragment, uint16_t acknowledged, const sockaddr_in& to) const {
    uint8_t fack[kHeader];
    memcpy(fack, fragment, kHeader);
    fack[kType] = kFack;
    fack[kFlags] &= static_cast<uint8_t>(~kForwarded);
    qfn::StoreLE32(fack + kBootTime, boot_time_.load());
    qfn::StoreLE16(fack + kBodyLength, 0);
    qfn::StoreLE16(fack + kFragment, acknowledged);
    front_.Send(fack, sizeof fack, to);
  }

  // Takes the sample into the double's state and answers it; false when the stub would
  // refuse it, for the double to report and answer.
  bool Answer(const SampleCall& call, const uint8_t* request, const ActivityKey& activity,
              uint32_t sequence, const sockaddr_in& from, const ReceiveTime& received) {
    Sample sample;
    Reader in(call.body, call.length, call.drep);
    if (PFM1_Run([&] { sample = DecodeSample(in); }) != 0) return false;
    const uint32_t status = state_.TakeSample(sample, call.drep, received);
    std::vector<uint8_t> response = SampleResponse(request, boot_time_.load(), status);
    front_.Send(response.data(), response.size(), from);
    answered_.Put(activity, {sequence, std::move(response)});
    return true;
  }

  bool IsAnswered(const ActivityKey& activity, uint32_t sequence) const {
    std::optional<AnsweredSample> last = answered_.Get(activity);
    return last && last->sequence == sequence;
  }

  bool Replay(const ActivityKey& activity, uint32_t sequence, const sockaddr_in& to) const {
    std::optional<AnsweredSample> last = answered_.Get(activity);
    if (!last || last->sequence != sequence) return false;
    front_.Send(last->response.data(), last->response.size(), to);
    return true;
  }

  // The thread that takes what the double's sockets send to the relay.
  void ServeDouble() {
    std::vector<uint8_t> packet(kMaxDatagram);
    while (!stop_) {
      sockaddr_in from{};
      const ssize_t n = back_.Receive(packet, &from);
      if (n >= static_cast<ssize_t>(kHeader))
        FromDouble(packet.data(), static_cast<size_t>(n), from);
    }
  }

  void FromDouble(const uint8_t* p, size_t n, const sockaddr_in& from) {
    const ActivityKey activity = KeyAt(p + kActivity);
    const bool little = (p[kRepresentation] & 0xF0) == kLittleEndianAscii;
    if (!SameEndpoint(from, double_)) {
      callers_.Put(activity, from);  // a callback: its answer comes back to this socket
    } else if (p[kType] == kResponse && little && qfn::LoadLE32(p + kBootTime) != 0) {
      boot_time_.store(qfn::LoadLE32(p + kBootTime));
    }
    std::optional<sockaddr_in> agent = agents_.Get(activity);
    // A callback asks about a call of the agent: the activity it names is the first
    // thing of its request.
    if (!agent && p[kType] == kRequest && little && IsInterface(p + kInterface, conv__if_spec.id) &&
        n >= kHeader + 16)
      agent = agents_.Get(KeyAt(p + kHeader));
    if (!agent) {
      std::lock_guard<std::mutex> hold(agent_lock_);
      if (last_agent_.sin_port != 0) agent = last_agent_;
    }
    if (agent) front_.Send(p, n, *agent);
  }

  Monitor& state_;
  Socket front_;  // the announced port, facing the agent
  Socket back_;   // facing the double's sockets
  const sockaddr_in double_;
  std::atomic<uint32_t> boot_time_{0};  // the double's, from its responses
  ActivityTable<sockaddr_in> agents_;   // the agent's socket of each of its activities
  ActivityTable<sockaddr_in> callers_;  // the double's socket of each of its callbacks
  ActivityTable<AnsweredSample> answered_;
  std::mutex assembly_lock_;
  std::map<ActivityKey, Assembly> assemblies_;
  size_t assembly_bytes_ = 0;  // of all assemblies
  std::mutex agent_lock_;
  sockaddr_in last_agent_{};  // where the agent last sent from
  std::atomic<bool> stop_{false};
  std::thread back_thread_;
  std::vector<std::thread> front_threads_;
};

SampleResponder::SampleResponder(Monitor& state, uint16_t port, uint16_t double_port,
                                 unsigned threads)
    : relay_(std::make_unique<Relay>(state, port, double_port, threads)) {}

SampleResponder::~SampleResponder() = default;

uint16_t SampleResponder::port() const { return relay_->port(); }

}  // namespace monitor
