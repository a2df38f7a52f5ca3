// The receiver thread: owns the manager's two sockets, sleeps until the head's deadline or
// a datagram, resends what timed out, follows reports and delivers responses. Datagrams
// that match no request, or come from anywhere but the request's agent, are dropped and
// cost nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "call_trace.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_mgr_build.h"
#include "gnxhost/snmp_mgr_queue.h"
#include "gnxhost/snmp_mgr_send.h"
#include "gnxhost/snmp_mgr_status.h"
#include "manager_state.h"
#include "masked_message.h"
#include "pending_queue.h"
#include "qfn/settings.h"

namespace gnxhost {
namespace {

const qfn::TextSetting kResponseTimeout{"GNX_SNMP_RESPONSE_TIMEOUT", nullptr,
                                        "seconds to wait for an SNMP answer before a resend"};
const qfn::TextSetting kMaxRetries{"GNX_SNMP_MAX_RETRIES", nullptr,
                                   "resends of an unanswered SNMP request"};
const qfn::TextSetting kHostName{"GNX_DP_HOSTNAME", nullptr,
                                 "address the SNMP manager's sockets are bound to"};

// Datagrams taken from one socket before the queue is looked at again.
constexpr int kBurstMax = 64;

class Receiver {
 public:
  ~Receiver() { Stop(); }

  // Starts the thread once and waits until its sockets are bound (or could not be).
  int32_t Start() {
    std::unique_lock<std::mutex> lock(lock_);
    // Sessions built at once on several threads: one starts the thread, the others wait
    // for its outcome.
    readyCond_.wait(lock, [this] { return !starting_; });
    if (running_) return SNMP_MGR_OK;
    starting_ = true;
    Sockets();  // outlives the thread
    Queue();
    ready_ = false;
    bindResult_ = SNMP_MGR_OK;
    stop_ = false;
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) return LogResult(SNMP_LOG_ERROR, "eventfd failed", SNMP_MGR_SOCKET_FAILED);
    thread_ = std::thread([this] { Run(); });
    readyCond_.wait(lock, [this] { return ready_; });
    if (bindResult_ != SNMP_MGR_OK) {
      lock.unlock();
      thread_.join();
      lock.lock();
      close(wake_);
      wake_ = -1;
      starting_ = false;
      readyCond_.notify_all();
      return bindResult_;
    }
    running_ = true;
    starting_ = false;
    readyCond_.notify_all();
    return SNMP_MGR_OK;
  }

  void Stop() {
    std::unique_lock<std::mutex> lock(lock_);
    if (!running_) return;
    stop_ = true;
    Wake();
    lock.unlock();
    thread_.join();
    lock.lock();
    running_ = false;
    EndAllRequests();
    ManagerSockets& sockets = Sockets();
    for (std::atomic<int>* socket : {&sockets.ipv4, &sockets.ipv6}) {
      const int fd = socket->exchange(-1);
      if (fd >= 0) close(fd);
    }
    close(wake_);
    wake_ = -1;
  }

  void Wake() {
    if (wake_ >= 0) {
      const uint64_t one = 1;
      (void)!write(wake_, &one, sizeof one);
    }
  }

 private:
  void Ready(int32_t result) {
    std::lock_guard<std::mutex> guard(lock_);
    bindResult_ = result;
    ready_ = true;
    readyCond_.notify_all();
  }

  void Run();
  void Receive(int socket);
  void Dispatch(snmpDecodedPdu decoded, const snmpTDomainAddress& origin);
  void OnReport(snmpDecodedPdu report, const snmpTDomainAddress& origin);
  void OnResponse(snmpDecodedPdu response, const snmpTDomainAddress& origin);

  std::mutex lock_;
  std::condition_variable readyCond_;
  bool ready_ = false;
  bool running_ = false;
  bool starting_ = false;
  std::atomic<bool> stop_{false};
  int32_t bindResult_ = SNMP_MGR_OK;
  int wake_ = -1;
  std::thread thread_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kSnmpReceiveBufferSize);
};

Receiver& TheReceiver() {
  static Receiver receiver;
  return receiver;
}

int32_t ReadPositive(const qfn::TextSetting& setting, int32_t fallback, const char* invalid,
                     const char* valid) {
  const char* text = qfn::ReadSetting(setting);
  if (!text) return fallback;
  const auto value = qfn::ParseInteger(text, 1, 3600);
  if (!value) {
    LogFormat(SNMP_LOG_ERROR, invalid, fallback);
    return fallback;
  }
  LogFormat(SNMP_LOG_TRACE, valid, static_cast<int>(*value));
  return static_cast<int32_t>(*value);
}

bool NonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    LogFormat(SNMP_LOG_ERROR, "ioctlsocket set failed, error code = %d", errno);
    return false;
  }
  return true;
}

bool IsLoopback(const snmpTransportAddress& a) {
  static const uint8_t kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (a.family == SNMP_FAMILY_IPV4) return a.address[0] == 127;
  return a.family == SNMP_FAMILY_IPV6 && std::memcmp(a.address, kLoopback6, 16) == 0;
}

// Binds both sockets: to GNX_DP_HOSTNAME's address in its family, the other family to its
// loopback when that address is a loopback one (so nothing listens beyond the host), else
// to the any-address.
int32_t BindSockets(int ipv4, int ipv6) {
  snmpTransportAddress host{};
  if (const char* name = qfn::ReadSetting(kHostName)) host = snmp_string_to_address(name);
  const bool loopback = IsLoopback(host);
  if (ipv6 >= 0) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    if (host.family == SNMP_FAMILY_IPV6) {
      std::memcpy(&a.sin6_addr, host.address, 16);
    } else if (loopback) {
      a.sin6_addr = in6addr_loopback;
    } else {
      a.sin6_addr = in6addr_any;
    }
    char text[INET6_ADDRSTRLEN] = "::";
    inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    LogFormat(SNMP_LOG_TRACE, "Binding SNMP Data Provider to interface: %s", text);
    if (bind(ipv6, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      LogFormat(SNMP_LOG_ERROR, "Error from bind call so cannot receive snmp responses, rc=%d",
                errno);
      return SNMP_MGR_SOCKET_FAILED;
    }
  }
  if (ipv4 >= 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (host.family == SNMP_FAMILY_IPV4) {
      std::memcpy(&a.sin_addr, host.address, 4);
    } else {
      a.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
    }
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    LogFormat(SNMP_LOG_TRACE, "Binding SNMP Data Provider to interface: %s", text);
    if (bind(ipv4, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      LogFormat(SNMP_LOG_ERROR, "Error from bind call so cannot receive snmp responses, rc=%d",
                errno);
      return SNMP_MGR_SOCKET_FAILED;
    }
  }
  return SNMP_MGR_OK;
}

void Receiver::Run() {
  // Signals are the program's to take (its own thread waits for them): a helper thread
  // that took one would end the process by the default action.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  PendingQueue& q = Queue();
  q.responseTimeout = ReadPositive(kResponseTimeout, 2,
                                   "Custom response timeout value is invalid, using the default %d",
                                   "Using custom value for the response timeout = %d");
  q.maxRetries =
      ReadPositive(kMaxRetries, 2, "Custom max retries value is invalid, using the default %d",
                   "Using custom value for the max number of retries = %d");
  int ipv6 = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (ipv6 >= 0) {
    LogFormat(SNMP_LOG_TRACE, "Successfully opened IPv6 socket: %d.", ipv6);
    const int on = 1;
    setsockopt(ipv6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  } else {
    LogFormat(SNMP_LOG_TRACE, "Open IPv6 socket failed; fd = %d, trying IPv4\n", ipv6);
  }
  int ipv4 = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (ipv4 < 0) {
    LogFormat(SNMP_LOG_ERROR, "Open IPv4 socket failed; fd = %d\n", ipv4);
    if (ipv6 >= 0) close(ipv6);
    Ready(SNMP_MGR_SOCKET_FAILED);
    return;
  }
  for (int* fd : {&ipv4, &ipv6}) {
    if (*fd >= 0 && !NonBlocking(*fd)) {
      close(*fd);
      *fd = -1;
    }
  }
  if (BindSockets(ipv4, ipv6) != SNMP_MGR_OK || (ipv4 < 0 && ipv6 < 0)) {
    if (ipv4 >= 0) close(ipv4);
    if (ipv6 >= 0) close(ipv6);
    Ready(SNMP_MGR_SOCKET_FAILED);
    return;
  }
  ManagerSockets& sockets = Sockets();
  sockets.ipv4 = ipv4;
  sockets.ipv6 = ipv6;
  sockets.preferredFamily = ipv4 >= 0 ? SNMP_MGR_SOCKET_IPV4 : SNMP_MGR_SOCKET_IPV6;
  LogFormat(SNMP_LOG_TRACE, "Starting receive loop: ipv4 socket %d, ipv6 socket %d, family %d",
            ipv4, ipv6, sockets.preferredFamily.load());
  Ready(SNMP_MGR_OK);

  while (!stop_) {
    timeval left{};
    int wait = -1;
    int32_t head = SNMP_MGR_OK;
    bool empty = false;
    {
      std::lock_guard<std::mutex> guard(q.lock);
      head = useHeadTimeout(&left);
      empty = q.head == nullptr;
    }
    if (head != SNMP_MGR_OK) {
      snmpHandleTimeout();
      continue;
    }
    if (empty) {
      plfmSnmpLogMessage(SNMP_LOG_TRACE, "Wait for a queue entry");
    } else {
      // Rounded up, so that the head has expired when the wait ends without an event.
      wait = static_cast<int>(left.tv_sec * 1000 + (left.tv_usec + 999) / 1000);
      LogFormat(SNMP_LOG_TRACE, "Select with timeout seconds: %d, microseconds %d",
                static_cast<int>(left.tv_sec), static_cast<int>(left.tv_usec));
    }
    pollfd fds[3] = {{wake_, POLLIN, 0}, {ipv4, POLLIN, 0}, {ipv6, POLLIN, 0}};
    const int ready = poll(fds, 3, wait);
    if (ready < 0) {
      if (errno != EINTR) {
        LogFormat(SNMP_LOG_ERROR, "Error occurred in select().\n%sErrno is: %s\n", "",
                  std::strerror(errno));
      }
      continue;
    }
    if (ready == 0) continue;  // the head's deadline: dealt with at the top
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      (void)!read(wake_, &count, sizeof count);
    }
    if (fds[2].revents & POLLIN) Receive(ipv6);
    if (fds[1].revents & POLLIN) Receive(ipv4);
    plfmSnmpLogMessage(SNMP_LOG_TRACE, "Processed the receive event -- restarting loop");
  }
}

// The datagram's source as the engine records peers: an IPv4-mapped IPv6 source is its
// IPv4 address; the port stays in network order.
snmpTDomainAddress Origin(const sockaddr_storage& from) {
  snmpTDomainAddress origin{};
  origin.domain = SNMP_TDOMAIN_UDP;
  if (from.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(from);
    origin.address.family = SNMP_FAMILY_IPV4;
    std::memcpy(origin.address.address, &in.sin_addr, 4);
    origin.port = in.sin_port;
  } else {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(from);
    origin.port = in6.sin6_port;
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      origin.address.family = SNMP_FAMILY_IPV4;
      std::memcpy(origin.address.address, in6.sin6_addr.s6_addr + 12, 4);
    } else {
      origin.address.family = SNMP_FAMILY_IPV6;
      std::memcpy(origin.address.address, &in6.sin6_addr, 16);
    }
  }
  return origin;
}

void Receiver::Receive(int socket) {
  for (int taken = 0; taken < kBurstMax && !stop_; ++taken) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(socket, buffer_.data(), buffer_.size(), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        LogFormat(SNMP_LOG_ERROR, "recvfrom() failed.\n%sErrno is: %s\n", "", std::strerror(errno));
      }
      return;
    }
    LogFormat(SNMP_LOG_TRACE, "Calling recvfrom for packet of size %d",
              static_cast<int>(buffer_.size()));
    if (n == 0) {
      plfmSnmpLogMessage(SNMP_LOG_ERROR, "Error: received 0 bytes from the snmp agent");
      continue;
    }
    if (static_cast<size_t>(n) > buffer_.size()) {
      LogFormat(SNMP_LOG_ERROR, "Error: a datagram of %d bytes is larger than the receive buffer",
                static_cast<int>(n));
      continue;
    }
    const snmpTDomainAddress origin = Origin(from);
    snmpEncodedPdu received{};
    received.length = static_cast<uint32_t>(n);
    received.bytes = buffer_.data();
    snmpDecodedPdu decoded = nullptr;
    const int32_t rc = snmpParsePDU(&decoded, &received, &origin);
    if (rc != SNMP_MGR_OK) {
      LogFormat(SNMP_LOG_ERROR, "Error: Failed to decode the received PDU, rc=%d", rc);
      continue;
    }
    if (plfmSnmpDumpEnabled()) {
      const uint8_t type = snmpDecodedMessageOf(decoded)->pdu_type;
      std::vector<char> text((static_cast<size_t>(n) / 16 + 1) * 80 + 1, '\0');
      dumpMaskedMessage(buffer_.data(), static_cast<size_t>(n), text.data(), text.size());
      plfmSnmpLogDump(type == SNMP_PDU_REPORT ? SNMP_DUMP_REPORT : SNMP_DUMP_RESPONSE, text.data());
    }
    Dispatch(decoded, origin);
  }
}

void Receiver::Dispatch(snmpDecodedPdu decoded, const snmpTDomainAddress& origin) {
  switch (snmpDecodedMessageOf(decoded)->pdu_type) {
    case SNMP_PDU_REPORT:
      OnReport(decoded, origin);
      return;
    case SNMP_PDU_RESPONSE:
      OnResponse(decoded, origin);
      return;
    default:
      plfmSnmpLogMessage(SNMP_LOG_ERROR, "PDU received is not a valid PDU type");
      plfmSnmpLogMessage(SNMP_LOG_ERROR, "PDU received is not a valid response");
      snmpFreeDecodedPDU(decoded);
  }
}

void Receiver::OnReport(snmpDecodedPdu report, const snmpTDomainAddress& origin) {
  const snmpMessage& message = *snmpDecodedMessageOf(report);
  snmpPendingRequest* entry = nullptr;
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    if (message.version == SNMP_VERSION_3) entry = snmpGetRequestFromOrigin(origin, message.msg_id);
    if (entry) entry->delivering = true;  // nobody else removes it while it is handled
  }
  if (!entry) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "Error: could not get request data from response origin");
    snmpFreeDecodedPDU(report);
    return;
  }
  Sockets().lastReportTime = snmp_engine_now();
  plfmSnmpLogMessage(SNMP_LOG_TRACE, "Handling SNMP Report");
  const int32_t rc = handleSNMPReport(entry->session, entry->pdu, report, &origin);
  snmpFreeDecodedPDU(report);
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    entry->delivering = false;
  }
  switch (rc) {
    case SNMP_MGR_OK:
      if (++entry->reportResends > kSnmpReportResendsMax) {
        plfmSnmpLogMessage(SNMP_LOG_ERROR, "Error: the agent answers every resend with a report");
        snmpCallResponseHandler(entry, nullptr, SNMP_MGR_OK);
        return;
      }
      plfmSnmpLogMessage(SNMP_LOG_TRACE, "Calling async send request with rebuilt PDU");
      if (snmpSendRequest(entry->session, entry->pdu, entry->varBinds, entry->handler,
                          entry->listener) != SNMP_MGR_OK) {
        snmpCallResponseHandler(entry, nullptr, SNMP_MGR_OK);
      }
      return;
    case SNMP_MGR_UNKNOWN_USER:
    case SNMP_MGR_UNSUPPORTED_SECLEVEL:
    case SNMP_MGR_WRONG_DIGEST:
    case SNMP_MGR_DECRYPTION_ERROR:
      // The agent refuses the request: waiting for more time-outs would hide why.
      snmpCallResponseHandler(entry, nullptr, rc);
      return;
    default:
      plfmSnmpLogMessage(SNMP_LOG_ERROR, "Error in handleSNMPReport");
  }
}

// True when the response can be the answer to the request: from its agent, of its version
// and community, or for SNMPv3 with its message id, authenticated as it was sent.
bool Answers(const snmpMessage& message, const snmpPendingRequest& entry,
             const snmpTDomainAddress& origin, snmpDecodedPdu response) {
  if (!snmpOriginIsTarget(origin, entry.session)) return false;
  const snmpConfigEntry& config = (*entry.session)->entry;
  if (config.version == 3) {
    if (message.version != SNMP_VERSION_3 || message.msg_id != entry.pdu->msgId) return false;
    const int32_t wanted = config.v3.securityLevel + 1;
    return message.security_level == wanted && snmpDecodedSecurityResult(response) == 0;
  }
  const int32_t version = config.version == 1 ? SNMP_VERSION_1 : SNMP_VERSION_2C;
  const size_t length = strnlen(config.v1v2.community, kSnmpCommunityMax);
  return message.version == version && message.community_length == length &&
         std::memcmp(message.community, config.v1v2.community, length) == 0;
}

void Receiver::OnResponse(snmpDecodedPdu response, const snmpTDomainAddress& origin) {
  uint32_t requestId = 0;
  snmpGetRequestId(response, &requestId);
  snmpPendingRequest* entry = nullptr;
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    for (snmpPendingRequest* e = Queue().head; e; e = e->next) {
      if (e->requestId == requestId && !e->delivering &&
          Answers(*snmpDecodedMessageOf(response), *e, origin, response)) {
        entry = e;
        break;
      }
    }
  }
  if (!entry) {
    LogFormat(SNMP_LOG_TRACE, "Could not find request %d -- handler will not be called.",
              static_cast<int>(requestId));
    snmpFreeDecodedPDU(response);
    return;
  }
  snmpCallResponseHandler(entry, response, SNMP_MGR_OK);
}

}  // namespace

ManagerSockets& Sockets() {
  static ManagerSockets sockets;
  return sockets;
}

void WakeReceiver() { TheReceiver().Wake(); }

int32_t snmpStartReceiver() { return TheReceiver().Start(); }

void snmpStopReceiver() { TheReceiver().Stop(); }

void snmpReceiverPorts(uint16_t* ipv4Port, uint16_t* ipv6Port) {
  auto port = [](int fd) -> uint16_t {
    if (fd < 0) return 0;
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    return ntohs(a.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(a).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(a).sin6_port);
  };
  if (ipv4Port) *ipv4Port = port(Sockets().ipv4.load());
  if (ipv6Port) *ipv6Port = port(Sockets().ipv6.load());
}

}  // namespace gnxhost
