#include "datagram_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace dsdouble {

namespace {

constexpr size_t kLargestDatagram = 65536;
constexpr size_t kHeader = 80;
constexpr size_t kType = 1;
constexpr size_t kRepresentation = 4;
constexpr size_t kObject = 8;
constexpr size_t kInterface = 24;
constexpr size_t kActivity = 40;
constexpr size_t kBootTime = 56;
constexpr size_t kInterfaceVersion = 60;
constexpr size_t kSequence = 64;
constexpr size_t kOpnum = 68;
constexpr size_t kInterfaceHint = 70;
constexpr size_t kActivityHint = 72;
constexpr size_t kBodyLength = 74;
constexpr size_t kFragment = 76;
constexpr size_t kFlags = 2;
constexpr uint8_t kRequest = 0;
constexpr uint8_t kPing = 1;
constexpr uint8_t kResponse = 2;
constexpr uint8_t kFault = 3;
constexpr uint8_t kWorking = 4;
constexpr uint8_t kReject = 6;
constexpr uint8_t kQuit = 8;
constexpr uint8_t kLastFragmentFlag = 0x02;
constexpr uint8_t kFragmentFlag = 0x04;
constexpr size_t kMaxActivities = 4096;
constexpr size_t kTrickleBytes = 200;
constexpr auto kTrickleStep = std::chrono::milliseconds(800);

// An answer of the relay's own to a caller's packet: its header with another type, flags and
// body, in the sender's representation.
std::vector<uint8_t> OwnAnswer(const uint8_t* caller, uint8_t type, uint8_t flags,
                               uint16_t fragment, size_t body, Sender sender) {
  std::vector<uint8_t> packet(caller, caller + kHeader);
  packet[kType] = type;
  packet[kFlags] = flags;
  packet[kBodyLength] = static_cast<uint8_t>(body);
  packet[kBodyLength + 1] = static_cast<uint8_t>(body >> 8);
  packet[kFragment] = static_cast<uint8_t>(fragment);
  packet[kFragment + 1] = static_cast<uint8_t>(fragment >> 8);
  packet.resize(kHeader + body, 0);
  RewriteHeader(packet.data(), sender);
  return packet;
}

std::vector<uint8_t> Activity(const uint8_t* header) {
  return std::vector<uint8_t>(header + kActivity, header + kActivity + 16);
}

// A call of one activity: its activity and sequence number, as the caller wrote them.
std::vector<uint8_t> CallOf(const uint8_t* header) {
  std::vector<uint8_t> call = Activity(header);
  call.insert(call.end(), header + kSequence, header + kSequence + 4);
  return call;
}

// Whether a packet of the runtime ends the call it answers: a response (its last fragment)
// a fault or a rejection.
bool EndsCall(const uint8_t* header) {
  const uint8_t type = header[kType];
  if (type == kFault || type == kReject) return true;
  return type == kResponse &&
         (!(header[kFlags] & kFragmentFlag) || (header[kFlags] & kLastFragmentFlag));
}

// How long a finishing relay waits at most for the replies still to come.
constexpr auto kFinishBound = std::chrono::seconds(5);

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int BoundSocket() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

void RewriteHeader(uint8_t* header, Sender sender) {
  header[kRepresentation] = static_cast<uint8_t>(sender.Representation());
  if (!sender.bigEndian) return;
  auto swap32 = [&](size_t at) {
    std::swap(header[at], header[at + 3]);
    std::swap(header[at + 1], header[at + 2]);
  };
  auto swap16 = [&](size_t at) { std::swap(header[at], header[at + 1]); };
  // The three identifiers' integer fields, three words, five half-words.
  for (size_t at : {kObject, kInterface, kActivity}) {
    swap32(at);
    swap16(at + 4);
  }
  for (size_t at : {kBootTime, kInterfaceVersion, kSequence}) swap32(at);
  for (size_t at : {kOpnum, kInterfaceHint, kActivityHint, kBodyLength, kFragment}) swap16(at);
}

DatagramRelay::DatagramRelay(uint16_t serverPort, Sender sender,
                             std::function<void(const std::string&)> report)
    : front_(BoundSocket()), serverPort_(serverPort), sender_(sender), report_(std::move(report)) {
  if (ok()) thread_ = std::thread([this] { Run(); });
}

void DatagramRelay::FinishReplies() {
  finishing_ = true;
  if (thread_.joinable()) thread_.join();
}

DatagramRelay::~DatagramRelay() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (front_ >= 0) close(front_);
}

uint16_t DatagramRelay::port() const {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(front_, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

namespace {

// A caller of the relay and the socket of its own that faces the double's runtime, so that
// the runtime sees each caller as the peer it is: callbacks and replies for it come back on
// that socket and go to it alone. Where the server's side sent each activity's packets from
// (a call back to the caller comes from another socket than the one the server listens on),
// and its answer goes there.
struct Caller {
  sockaddr_in address{};
  int back = -1;
  std::map<std::vector<uint8_t>, sockaddr_in> senders;
  std::chrono::steady_clock::time_point lastHeard;
};

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

constexpr size_t kMaxCallers = 64;

}  // namespace

void DatagramRelay::Run() {
  std::vector<uint8_t> packet(kLargestDatagram);
  const sockaddr_in server = Loopback(serverPort_);
  std::vector<Caller> callers;
  // The caller of this address, made when it is new (the one heard from longest ago gives
  // its place up when all are taken); null when no socket can be made.
  auto callerOf = [&](const sockaddr_in& from) -> Caller* {
    for (Caller& known : callers)
      if (SameAddress(known.address, from)) return &known;
    if (callers.size() >= kMaxCallers) {
      auto oldest = std::min_element(callers.begin(), callers.end(),
                                     [](auto& a, auto& b) { return a.lastHeard < b.lastHeard; });
      close(oldest->back);
      callers.erase(oldest);
    }
    const int back = BoundSocket();
    if (back < 0) return nullptr;
    Caller& made = callers.emplace_back();
    made.address = from;
    made.back = back;
    return &made;
  };
  // The calls the relay answers itself while stalling, by activity: the caller's request
  // header, its address, what went to it and when the next fragment is due.
  struct Stalled {
    std::vector<uint8_t> header;
    sockaddr_in caller{};
    uint32_t answers = 0;
    std::chrono::steady_clock::time_point due;
  };
  std::map<std::vector<uint8_t>, Stalled> stalled;
  auto answer = [&](const Stalled& call, const std::vector<uint8_t>& own) {
    sendto(front_, own.data(), own.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&call.caller), sizeof call.caller);
  };
  // A caller's packet while stalling; true when the relay took it.
  auto stall = [&](const uint8_t* p, const sockaddr_in& from) {
    const Stall mode = stall_;
    if (mode == Stall::kNone) return false;
    const auto activity = Activity(p);
    auto known = stalled.find(activity);
    if (p[kType] == kQuit) {
      if (known != stalled.end()) {
        if (report_)
          report_("QUIT after " + std::to_string(known->second.answers) +
                  (mode == Stall::kWorking ? " working" : " fragments"));
        stalled.erase(known);
      }
      return true;
    }
    if (known == stalled.end() && p[kType] == kRequest && stalled.size() < kMaxActivities) {
      Stalled call;
      call.header.assign(p, p + kHeader);
      call.caller = from;
      call.due = std::chrono::steady_clock::now();
      known = stalled.emplace(activity, std::move(call)).first;
    }
    if (mode == Stall::kWorking && p[kType] == kPing && known != stalled.end()) {
      ++known->second.answers;
      answer(known->second, OwnAnswer(p, kWorking, 0, 0, 0, sender_));
    }
    return true;
  };
  // The requests passed on to the runtime whose replies have not come back yet.
  std::set<std::vector<uint8_t>> unanswered;
  std::optional<std::chrono::steady_clock::time_point> finishBy;
  std::vector<pollfd> fds;
  while (!stop_) {
    if (finishing_) {
      if (!finishBy) finishBy = std::chrono::steady_clock::now() + kFinishBound;
      if (unanswered.empty() || std::chrono::steady_clock::now() >= *finishBy) break;
    }
    if (stall_ == Stall::kTrickle) {
      const auto now = std::chrono::steady_clock::now();
      for (auto& [activity, call] : stalled) {
        if (now < call.due) continue;
        answer(call, OwnAnswer(call.header.data(), kResponse, kFragmentFlag,
                               static_cast<uint16_t>(call.answers++), kTrickleBytes, sender_));
        call.due += kTrickleStep;
      }
    } else if (stall_ == Stall::kNone) {
      stalled.clear();
    }
    fds.assign(1, pollfd{front_, POLLIN, 0});
    for (const Caller& known : callers) fds.push_back(pollfd{known.back, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(front_, packet.data(), packet.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
      Caller* caller = nullptr;
      if (n >= static_cast<ssize_t>(kHeader) && !silent_ && !stall(packet.data(), from))
        caller = callerOf(from);
      if (caller != nullptr) {
        caller->lastHeard = std::chrono::steady_clock::now();
        const auto known = caller->senders.find(Activity(packet.data()));
        const sockaddr_in& to = known != caller->senders.end() ? known->second : server;
        if (packet[kType] == kRequest && unanswered.size() < kMaxActivities)
          unanswered.insert(CallOf(packet.data()));
        sendto(caller->back, packet.data(), static_cast<size_t>(n), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
      }
    }
    // The callers as polled: one made or given up above is looked at next time.
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      auto owner = std::find_if(callers.begin(), callers.end(),
                                [&](const Caller& c) { return c.back == fds[i].fd; });
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(fds[i].fd, packet.data(), packet.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
      if (owner == callers.end() || n < static_cast<ssize_t>(kHeader)) continue;
      if (from.sin_port != htons(serverPort_) && owner->senders.size() < kMaxActivities)
        owner->senders[Activity(packet.data())] = from;
      if (EndsCall(packet.data())) {
        std::vector<uint8_t> header(packet.begin(), packet.begin() + kHeader);
        RewriteHeader(header.data(), sender_);
        unanswered.erase(CallOf(header.data()));
      }
      if (packet[kType] == kResponse) RewriteHeader(packet.data(), sender_);
      if (!silent_)
        sendto(front_, packet.data(), static_cast<size_t>(n), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&owner->address), sizeof owner->address);
    }
  }
  for (const Caller& known : callers) close(known.back);
}

}  // namespace dsdouble
