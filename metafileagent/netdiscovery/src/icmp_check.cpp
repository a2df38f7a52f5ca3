// ICMP node checks and the record of each answer in the network's entry.
#include "icmp_check.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "discovery_settings.h"
#include "discovery_trace.h"
#include "engine_services.h"
#include "qicmp/icmp_socket.h"
#include "raw_socket_pool.h"
#include "records.h"
#include "stop_wait.h"
#include "xdpudp/local_host.h"

namespace {

RAS1_EPB check_trace = {"QAVS_CheckActiveNode", __FILE__, "QAVS", 0, 0};
RAS1_EPB send_trace = {"QAVS_SendAndReceiveICMPpacket", __FILE__, "QAVS", 0, 0};
RAS1_EPB update_trace = {"QAVS_UpdateResponseTimeStatus", __FILE__, "QAVS", 0, 0};

inline constexpr qfn::IntSetting kDaemonPort{"QAVP_SNMP_NETDAEMON_PORT", 7980, 1, 65535,
                                             "UDP port of the host's ICMP daemon"};
inline constexpr qfn::TextSetting kUseDaemon{"QAVP_SNMP_USE_ICMPD", "Y",
                                             "N (or n): the ICMP daemon is not used"};

constexpr int kRawPath = 1;
constexpr int kPingPath = 2;
constexpr int kBatch = 15;
constexpr int kNoRawSocketMessage = 105;

using Clock = qavsnmp::WaitClock;
using qavsnmp::kStopSlice;
using qavsnmp::WaitEnd;

// The daemon: its socket is connected to its address, so only its datagrams are read. One
// conversation with it at a time (the probe, or one request and its replies), so that it
// never has two requests of this process outstanding. The lock guards the fields and is
// never held while a datagram is awaited: a conversation takes the turn under it.
struct Daemon {
  std::mutex lock;
  std::condition_variable turnGiven;
  bool busy = false;     // a conversation has the turn
  bool probing = false;  // and it is the probe, whose outcome a check waits for
  bool active = false;
  int socket = -1;
  int32_t sequence = 0;
};
Daemon& TheDaemon() {
  static Daemon daemon;
  return daemon;
}

// The raw path's sockets, and whether the failure to open one was logged.
struct RawPath {
  qavsnmp::RawSocketPool pool;
  std::atomic<bool> failureLogged{false};
};
RawPath& TheRawPath() {
  static RawPath raw;
  return raw;
}

bool Excluded(const NetworkEntry* entry) {
  int32_t state = entry->ManagementState.load(std::memory_order_acquire);
  return state == QAVS_NET_EXCLUDED || state == QAVS_NET_EXCLUDED_BY_INTERFACE;
}

bool Stopping() {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  return block == nullptr || block->NetworkShutdown.load(std::memory_order_acquire) != 0;
}

// What ends a check's waits early: the provider's shutdown, or its block gone when the
// check began with one, or the caller's own stop (a monitor worker told to end). A check
// without a block (a library caller's ping) and without a stop of its own waits its time.
class CheckStop {
 public:
  explicit CheckStop(qavsnmp::StopAsked callerStop = {})
      : hadBlock_(QAVS_GetNCB() != nullptr), callerStop_(std::move(callerStop)) {}
  bool asked() const {
    if (callerStop_ && callerStop_()) return true;
    NetworkConfigurationBlock* block = QAVS_GetNCB();
    if (block == nullptr) return hadBlock_;
    return block->NetworkShutdown.load(std::memory_order_acquire) != 0;
  }
  // The stop as the socket waits take it.
  qavsnmp::StopAsked ForWaits() const {
    return [this] { return asked(); };
  }

 private:
  bool hadBlock_;
  qavsnmp::StopAsked callerStop_;
};

// The end of the checks' batches and hosts: the provider's, as before, or the caller's.
bool Ending(const CheckStop& stop) { return Stopping() || stop.asked(); }

uint32_t ThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

int32_t HostNumber(uint32_t host, const NetworkEntry* entry) {
  return static_cast<int32_t>(ntohl(host) - ntohl(entry->NetworkAddr));
}

uint32_t HostAddress(const NetworkEntry* entry, int32_t number) {
  return htonl(ntohl(entry->NetworkAddr) + static_cast<uint32_t>(number));
}

// The reply wait of one exchange: the whole seconds of a positive wait time, the wait
// itself when under a second, one second otherwise.
std::chrono::milliseconds ReplyWait(int waitMs) {
  if (waitMs <= 0) return std::chrono::seconds(1);
  if (waitMs < 1000) return std::chrono::milliseconds(waitMs);
  return std::chrono::seconds(waitMs / 1000);
}

void Record(NetworkEntry* entry, NetworkEntry* second, int32_t number, uint32_t address,
            uint32_t ms) {
  QAVS_UpdateResponseTimeStatus(entry, number, ms);
  if (second != nullptr && second != entry)
    QAVS_UpdateResponseTimeStatus(second, HostNumber(address, second), ms);
}

void MarkUnreachable(NetworkEntry* entry, int32_t number) {
  std::lock_guard<std::mutex> hold(entry->EntryLock);
  if (entry->NodeStat != nullptr && number >= 0 && number < entry->ManagedRange)
    entry->NodeStat[number] = 'U';
}

// Waits on the daemon's turn signal, seeing a stop, until free() holds; false on a stop.
template <typename Free>
bool WaitUntil(Daemon& daemon, std::unique_lock<std::mutex>& hold, const CheckStop& stop,
               Free free) {
  while (!free()) {
    if (stop.asked()) return false;
    daemon.turnGiven.wait_for(hold, kStopSlice);
  }
  return true;
}

// A conversation's turn with the daemon: taken once no other has it (not at all when a stop
// comes first), given back when it goes.
class DaemonTurn {
 public:
  DaemonTurn(Daemon& daemon, const CheckStop& stop, bool probe) : daemon_(daemon) {
    std::unique_lock<std::mutex> hold(daemon.lock);
    if (!WaitUntil(daemon, hold, stop, [&daemon] { return !daemon.busy; })) return;
    daemon.busy = true;
    daemon.probing = probe;
    held_ = true;
  }
  ~DaemonTurn() {
    if (!held_) return;
    {
      std::lock_guard<std::mutex> hold(daemon_.lock);
      daemon_.busy = false;
      daemon_.probing = false;
    }
    daemon_.turnGiven.notify_all();
  }
  DaemonTurn(const DaemonTurn&) = delete;
  DaemonTurn& operator=(const DaemonTurn&) = delete;
  bool held() const { return held_; }

 private:
  Daemon& daemon_;
  bool held_ = false;
};

// One raw check: what it asked for and what it keeps of the datagrams its socket reads.
struct RawExchange {
  uint32_t host = 0;
  bool wholeNetwork = false;
  NetworkEntry* entry = nullptr;
  NetworkEntry* second = nullptr;
  bool verify = false;
  uint32_t self = 0;  // this thread's id, echoed by the replies to its requests
  int first = 0;      // the host numbers of the batch
  int last = 0;
  int counted = 0;

  // Replies carry this thread's id; an unreachable may quote too little of the request for
  // it, and then its quoted target must be the host it names.
  bool AskedFor(const qavsnmp::EchoReply& reply) const {
    if (reply.echoed) return reply.threadId == self;
    return reply.type == 3 && reply.identifier != 0 && reply.identifier <= 254 &&
           reply.target == (wholeNetwork ? HostAddress(entry, reply.identifier) : host);
  }

  void Keep(const qavsnmp::EchoReply& reply, uint32_t now) {
    int32_t number = reply.identifier == 0 || reply.identifier > 254 ? 0 : reply.identifier;
    if (verify && (reply.identifier < first || reply.identifier > last)) return;
    if (verify && reply.type == 0 && reply.source != HostAddress(entry, reply.identifier)) return;
    if (reply.type == 0) {
      uint32_t address = wholeNetwork ? HostAddress(entry, number) : host;
      Record(entry, second, number, address, now - reply.sentMs);
      ++counted;
    } else if (reply.type == 3) {
      MarkUnreachable(entry, number);
    } else {
      QAVS_NETWORK_DETAIL(send_trace, "ICMP type %d ignored\n", reply.type);
    }
  }

  // Reads every datagram waiting, timed by the wake-up; true when one of them answered
  // this thread, whatever the verify flag then made of it.
  bool ReadReplies(int fd) {
    uint32_t now = qavsnmp::MonotonicMs();
    bool answered = false;
    uint8_t datagram[1600];
    ssize_t got;
    while ((got = recv(fd, datagram, sizeof(datagram), 0)) > 0) {
      std::optional<qavsnmp::EchoReply> reply =
          qavsnmp::ReadRawReply(datagram, static_cast<size_t>(got));
      if (!reply || !AskedFor(*reply)) continue;
      answered = true;
      Keep(*reply, now);
    }
    return answered;
  }
};

// One wait for a single host; for a network, waits until one ends without an answer to this
// thread. Every raw socket gets a copy of each datagram: those other checks asked for
// neither end a wait nor begin another one. False when a stop ended it.
bool AwaitReplies(int fd, RawExchange& exchange, std::chrono::milliseconds wait,
                  const CheckStop& stop) {
  for (;;) {
    Clock::time_point deadline = Clock::now() + wait;
    bool answered = false;
    while (!answered) {
      WaitEnd end = qavsnmp::WaitReadable(fd, deadline, stop.ForWaits());
      if (end == WaitEnd::kStopped) return false;
      if (end == WaitEnd::kTimedOut) return true;
      answered = exchange.ReadReplies(fd);
    }
    if (!exchange.wholeNetwork) return true;
  }
}

int RawCheck(uint32_t host, int wholeNetwork, NetworkEntry* entry, NetworkEntry* second, int waitMs,
             int verify, const CheckStop& stop) {
  RawPath& raw = TheRawPath();
  qavsnmp::RawSocketPool::Lease socket = raw.pool.Take();
  if (!socket.open()) {
    if (!raw.failureLogged.exchange(true)) {
      NetworkConfigurationBlock* block = QAVS_GetNCB();
      if (block != nullptr && block->pDPAB != nullptr)
        block->pDPAB->SendDPlogMessage(kNoRawSocketMessage, "");
    }
    return 0;
  }
  std::chrono::milliseconds wait = ReplyWait(waitMs);
  // Batches split a whole network's requests; one host is one request and one wait, not
  // one per batch the network would have.
  int batches = !wholeNetwork || entry->ManagedRange < 16 ? 1 : (entry->ManagedRange + 14) / 15;
  RawExchange exchange;
  exchange.host = host;
  exchange.wholeNetwork = wholeNetwork != 0;
  exchange.entry = entry;
  exchange.second = second;
  exchange.verify = verify != 0;
  exchange.self = ThreadId();
  for (int batch = 0; batch < batches; ++batch) {
    if (batch > 0 && Ending(stop)) break;
    int first = wholeNetwork ? batch * kBatch + 1 : HostNumber(host, entry);
    int last = wholeNetwork ? std::min(first + kBatch - 1, 254) : first;
    // Hosts above 254 stay unchecked: the batches that would hold them send nothing, and
    // the check ends after the last batch that sent.
    if (first > last || first > 254) break;
    exchange.first = first;
    exchange.last = last;
    for (int number = first; number <= last; ++number) {
      if (wholeNetwork && number >= entry->ManagedRange) break;
      uint8_t request[1600] = {};
      qavsnmp::FormatEchoRequest(request, static_cast<uint16_t>(number), exchange.self,
                                 qavsnmp::MonotonicMs());
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = wholeNetwork ? HostAddress(entry, number) : host;
      if (sendto(socket.fd(), request, qavsnmp::kEchoRequestLength, 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0) {
        char text[INET_ADDRSTRLEN];
        qavsnmp::DottedAddress(to.sin_addr.s_addr, text, sizeof(text));
        QAVS_ERROR(send_trace, "***** ICMP sendto %s[%d] failed, errno %d\n", text, number, errno);
        return exchange.counted;
      }
    }
    if (!AwaitReplies(socket.fd(), exchange, wait, stop)) break;
  }
  return exchange.counted;
}

// The kernel's ping socket: one echo per host, its identifier the kernel's, the host
// number in the sequence; unreachables come from the socket's error queue.
int PingSocketCheck(uint32_t host, int wholeNetwork, NetworkEntry* entry, NetworkEntry* second,
                    int waitMs, const CheckStop& stop) {
  qicmp::IcmpSocket ping;
  if (!ping.openPing(AF_INET, IPPROTO_ICMP)) return 0;
  int on = 1;
  setsockopt(ping.fd(), IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
  std::chrono::milliseconds wait = std::max<std::chrono::milliseconds>(
      std::chrono::milliseconds(500), std::chrono::milliseconds(waitMs));
  int first = wholeNetwork ? 1 : HostNumber(host, entry);
  int last = wholeNetwork ? entry->ManagedRange - 1 : first;
  int counted = 0;
  for (int number = first; number <= last && !(number > first && Ending(stop)); ++number) {
    uint8_t request[qavsnmp::kEchoRequestLength];
    qavsnmp::FormatEchoRequest(request, 0, ThreadId(), qavsnmp::MonotonicMs());
    request[6] = static_cast<uint8_t>(number >> 8);  // sequence, network order
    request[7] = static_cast<uint8_t>(number);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = wholeNetwork ? HostAddress(entry, number) : host;
    if (sendto(ping.fd(), request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof(to)) < 0)
      continue;
    Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
      pollfd ready{ping.fd(), POLLIN | POLLERR, 0};
      WaitEnd end = qavsnmp::WaitReady(&ready, 1, deadline, stop.ForWaits());
      if (end == WaitEnd::kStopped) return counted;
      if (end == WaitEnd::kTimedOut) break;
      if (ready.revents & POLLERR) {
        uint8_t data[64];
        char control[256];
        sockaddr_in offender{};
        iovec io{data, sizeof(data)};
        msghdr message{};
        message.msg_name = &offender;
        message.msg_namelen = sizeof(offender);
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        if (recvmsg(ping.fd(), &message, MSG_ERRQUEUE) >= 0) {
          for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
            sock_extended_err error{};
            memcpy(&error, CMSG_DATA(c), sizeof(error));
            if (error.ee_origin == SO_EE_ORIGIN_ICMP && error.ee_type == 3)
              MarkUnreachable(entry, number);
          }
          break;
        }
        continue;
      }
      uint8_t reply[1600];
      sockaddr_in from{};
      socklen_t length = sizeof(from);
      ssize_t got =
          recvfrom(ping.fd(), reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got < 16 || reply[0] != 0 || from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
      if (((reply[6] << 8) | reply[7]) != (number & 0xFFFF))
        continue;  // a late reply of another host
      uint32_t sent = 0;
      memcpy(&sent, reply + 12, 4);
      Record(entry, second, number, to.sin_addr.s_addr, qavsnmp::MonotonicMs() - sent);
      ++counted;
      break;
    }
  }
  return counted;
}

// The check without the daemon: a raw ICMP socket when this process may open one, else
// the kernel's ping socket.
int SendAndReceive(uint32_t host, int wholeNetwork, NetworkEntry* entry, NetworkEntry* second,
                   int waitMs, int verify, const CheckStop& stop) {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  int state = kRawPath;
  if (block != nullptr) {
    state = block->ICMPstate.load(std::memory_order_acquire);
    if (state == 0) {
      // "May this process open a raw ICMP socket" stands for the administrator test.
      qicmp::IcmpSocket probe;
      state = probe.openRaw(AF_INET, IPPROTO_ICMP) ? kRawPath : kPingPath;
      QAVS_NETWORK_DETAIL(send_trace, state == kRawPath
                                          ? "Raw ICMP socket available for ping attempts\n"
                                          : "***** No raw ICMP socket; the ping socket is used\n");
      block->ICMPstate.store(static_cast<int16_t>(state), std::memory_order_release);
    }
  }
  if (entry == nullptr || Excluded(entry)) return 0;
  if (state == kPingPath) return PingSocketCheck(host, wholeNetwork, entry, second, waitMs, stop);
  return RawCheck(host, wholeNetwork, entry, second, waitMs, verify, stop);
}

}  // namespace

namespace qavsnmp {

void FormatEchoRequest(uint8_t* out, uint16_t identifier, uint32_t threadId, uint32_t sentMs) {
  memset(out, 0, kEchoRequestLength);
  out[0] = 8;
  memcpy(out + 4, &identifier, 2);
  memcpy(out + 8, &threadId, 4);
  memcpy(out + 12, &sentMs, 4);
  memcpy(out + 16, kEchoText, 8);
  uint16_t checksum = qicmp::InternetChecksum(out, kEchoRequestLength);
  memcpy(out + 2, &checksum, 2);
}

std::optional<EchoReply> ReadRawReply(const uint8_t* datagram, size_t size) {
  if (size < 20) return std::nullopt;
  size_t header = static_cast<size_t>(datagram[0] & 0x0F) * 4;
  if (header < 20 || size < header + 8) return std::nullopt;
  const uint8_t* icmp = datagram + header;
  EchoReply reply;
  reply.type = icmp[0];
  memcpy(&reply.source, datagram + 12, 4);
  const uint8_t* echo = icmp;
  size_t left = size - header;
  if (reply.type == 3) {
    // The request it answers follows: its IPv4 header, then its first bytes.
    if (left < 8 + 20) return std::nullopt;
    const uint8_t* inner = icmp + 8;
    size_t innerHeader = static_cast<size_t>(inner[0] & 0x0F) * 4;
    if (innerHeader < 20 || left < 8 + innerHeader + 8) return std::nullopt;
    memcpy(&reply.target, inner + 16, 4);
    echo = inner + innerHeader;
    left -= 8 + innerHeader;
  }
  memcpy(&reply.identifier, echo + 4, 2);
  if (left >= 16) {
    memcpy(&reply.threadId, echo + 8, 4);
    memcpy(&reply.sentMs, echo + 12, 4);
    reply.echoed = true;
  }
  return reply;
}

std::optional<std::pair<int32_t, int32_t>> ReadDaemonReply(const char* text, size_t size) {
  if (size == 0 || size > 80) return std::nullopt;
  std::string reply(text, size);
  char* end = nullptr;
  long sequence = strtol(reply.c_str(), &end, 10);
  if (end == reply.c_str() || *end != ' ') return std::nullopt;
  char* timeEnd = nullptr;
  long time = strtol(end + 1, &timeEnd, 10);
  if (timeEnd == end + 1) return std::nullopt;
  return std::make_pair(static_cast<int32_t>(sequence), static_cast<int32_t>(time));
}

uint32_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

bool IcmpDaemonActive() {
  Daemon& daemon = TheDaemon();
  std::lock_guard<std::mutex> hold(daemon.lock);
  return daemon.active;
}

void ProbeIcmpDaemon(const StopAsked& callerStop) {
  if (qavsnmp::settings::SaysNo(kUseDaemon)) return;
  Daemon& daemon = TheDaemon();
  CheckStop stop(callerStop);
  DaemonTurn turn(daemon, stop, true);
  if (!turn.held()) return;
  int32_t sequence = 0;
  {
    std::lock_guard<std::mutex> hold(daemon.lock);
    if (daemon.active) return;
    sequence = daemon.sequence;
  }
  sockaddr_storage bound{};
  int error = 0;
  int fd = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&bound), 1,
                                &error, 0);
  const char* own = QAV0_LocalHostAddrString();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(qavsnmp::settings::Read(kDaemonPort)));
  if (fd < 0 || own == nullptr || inet_pton(AF_INET, own, &address.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) close(fd);
    QAVS_ERROR(check_trace, "***** unable to open socket to contact ICMP daemon\n");
    return;
  }
  char probe[32];
  int length = snprintf(probe, sizeof(probe), "%d 0.0.0.0", sequence);
  char reply[81];
  if (send(fd, probe, static_cast<size_t>(length), MSG_NOSIGNAL) >= 0 &&
      qavsnmp::WaitReadable(fd, Clock::now() + std::chrono::seconds(5), stop.ForWaits()) ==
          WaitEnd::kReady &&
      recv(fd, reply, sizeof(reply), 0) >= 1) {
    {
      std::lock_guard<std::mutex> hold(daemon.lock);
      daemon.active = true;
      daemon.socket = fd;
    }
    QAVS_NETWORK_DETAIL(check_trace, "ICMP daemon active on port %d\n", ntohs(address.sin_port));
    return;
  }
  close(fd);
}

int CheckActiveNode(uint32_t host, uint16_t port, int wholeNetwork, NetworkEntry* entry,
                    NetworkEntry* second, int waitMs, int verify, const StopAsked& callerStop) {
  if (entry == nullptr || Excluded(entry)) return 0;
  Daemon& daemon = TheDaemon();
  CheckStop stop(callerStop);
  bool viaDaemon = false;
  {
    // A check that comes during the probe goes the way the probe finds.
    std::unique_lock<std::mutex> hold(daemon.lock);
    if (!WaitUntil(daemon, hold, stop, [&daemon] { return !daemon.probing; })) return 0;
    viaDaemon = daemon.active;
  }
  if (!viaDaemon) return SendAndReceive(host, wholeNetwork, entry, second, waitMs, verify, stop);
  std::chrono::milliseconds wait = ReplyWait(waitMs) * 3 / 2;
  int first = wholeNetwork ? 1 : HostNumber(host, entry);
  int last = wholeNetwork ? entry->ManagedRange - 1 : first;
  int counted = 0;
  for (int number = first; number <= last && !Ending(stop); ++number) {
    DaemonTurn turn(daemon, stop, false);
    if (!turn.held()) break;
    int fd = -1;
    int32_t sequence = 0;
    {
      std::lock_guard<std::mutex> hold(daemon.lock);
      fd = daemon.socket;
      sequence = ++daemon.sequence;
    }
    if (fd < 0) break;  // closed by the provider's release
    uint32_t address = wholeNetwork ? HostAddress(entry, number) : host;
    char text[INET_ADDRSTRLEN];
    qavsnmp::DottedAddress(address, text, sizeof(text));
    char request[81];
    int length = snprintf(request, sizeof(request), "%d %s", sequence, text);
    if (waitMs > 0)
      length +=
          snprintf(request + length, sizeof(request) - static_cast<size_t>(length), " %d", waitMs);
    if (port != 0)
      length += snprintf(request + length, sizeof(request) - static_cast<size_t>(length), " %d",
                         ntohs(port));
    if (send(fd, request, static_cast<size_t>(length), MSG_NOSIGNAL) < 0) continue;
    Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
      if (qavsnmp::WaitReadable(fd, deadline, stop.ForWaits()) != WaitEnd::kReady) break;
      char reply[81];
      ssize_t got = recv(fd, reply, sizeof(reply) - 1, 0);
      if (got <= 0) break;
      std::optional<std::pair<int32_t, int32_t>> answer =
          qavsnmp::ReadDaemonReply(reply, static_cast<size_t>(got));
      if (!answer) break;
      if (answer->first < sequence) continue;  // a reply of an earlier request
      if (answer->first == sequence && answer->second >= 0) {
        QAVS_UpdateResponseTimeStatus(entry, number, static_cast<uint32_t>(answer->second));
        ++counted;
      }
      break;
    }
  }
  return counted;
}

}  // namespace qavsnmp

void QAVS_CheckICMPdaemonStatus() { qavsnmp::ProbeIcmpDaemon({}); }

void QAVS_CloseICMPdaemonSocket() {
  Daemon& daemon = TheDaemon();
  std::unique_lock<std::mutex> hold(daemon.lock);
  // A conversation uses the socket without the lock; the shutdown before this ends its
  // wait.
  daemon.turnGiven.wait(hold, [&daemon] { return !daemon.busy; });
  if (daemon.socket >= 0) close(daemon.socket);
  daemon.socket = -1;
  daemon.active = false;
}

int QAVS_CheckActiveNode(uint32_t host, uint16_t port, int wholeNetwork, NetworkEntry* entry,
                         NetworkEntry* second, int waitMs, int verify) {
  return qavsnmp::CheckActiveNode(host, port, wholeNetwork, entry, second, waitMs, verify, {});
}

int QAVS_SendAndReceiveICMPpacket(uint32_t host, uint16_t port, int wholeNetwork,
                                  NetworkEntry* entry, NetworkEntry* second, int waitMs,
                                  int verify) {
  (void)port;
  return SendAndReceive(host, wholeNetwork, entry, second, waitMs, verify, CheckStop());
}

void QAVS_UpdateResponseTimeStatus(NetworkEntry* entry, int32_t host, uint32_t responseMs) {
  if (entry == nullptr) return;
  std::lock_guard<std::mutex> hold(entry->EntryLock);
  uint32_t hostPart = ~static_cast<uint32_t>(entry->NetMask);
  if (host > 254 || host < 0 || static_cast<uint32_t>(host) >= hostPart) host = 0;
  if (host >= entry->ManagedRange) {
    if (host > 0 && entry->ManagedRange > 0)
      QAVS_NETWORK_DETAIL(update_trace, "Host %d outside the range %d, not recorded\n", host,
                          entry->ManagedRange);
    return;
  }
  if (entry->NodeStat != nullptr && host > 0) {
    if (entry->NodeStat[host] == '0') entry->NodeCount += 1;
    entry->NodeStat[host] = 'A';
  }
  if (entry->NodeMinTime == nullptr || entry->NodeCurTime == nullptr ||
      entry->NodeMaxTime == nullptr)
    return;
  auto ms = static_cast<uint16_t>(responseMs);
  entry->NodeCurTime[0] = ms;
  entry->NodeMinTime[host] = std::min(entry->NodeMinTime[host], ms);
  entry->NodeCurTime[host] = ms;
  entry->NodeMaxTime[host] = std::max(entry->NodeMaxTime[host], ms);
}
