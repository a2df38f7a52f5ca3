// One datagram exchange with an agent: the send, the wait with the adaptive response
// wait, and the check of the answer's sender.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "response_wait.h"
#include "snmp_trace.h"
#include "xdpudp/addresses.h"
#include "xdpudp/ber.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB exchange_trace = {"snmp_exchange", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int kRewaitExtraSeconds = 5;
// Datagrams from other senders restart the wait, but never past this many waits from
// the start of the exchange: a sender that keeps sending cannot hold the caller.
constexpr int kForeignWaitLimit = 2;

// The community field of the SNMP message in buffer, empty when it has none.
std::string CommunityOf(const uint8_t* buffer, int length) {
  auto* cursor = const_cast<uint8_t*>(buffer);
  const uint8_t* end = buffer + length;
  int32_t size = 0;
  uint8_t* content = nullptr;
  if (QAV0_ExtractBERfield(&cursor, end, &size, &content) != 0x30 || content == nullptr) return {};
  cursor = content;
  end = content + size;
  if (QAV0_ExtractBERfield(&cursor, end, &size, &content) == 0) return {};
  if (QAV0_ExtractBERfield(&cursor, end, &size, &content) != 0x04 || content == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(content), static_cast<size_t>(size));
}

socklen_t AddressLength(const sockaddr* address) {
  return address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// The sender's address equals the agent's: the 4 IPv4 or 16 IPv6 address bytes, not
// the port.
bool SameHost(const sockaddr* a, const sockaddr* b) {
  if (a->sa_family != b->sa_family) return false;
  if (a->sa_family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr;
  if (a->sa_family == AF_INET6)
    return memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                  &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, sizeof(in6_addr)) == 0;
  return false;
}

void TraceSendError(int error) {
  if (error == EDESTADDRREQ || error == EFAULT || error == EINVAL || error == EAFNOSUPPORT)
    SNMP_NOTE(exchange_trace, "sendto failed, socket error %d\n", error);
  else
    SNMP_ERROR(exchange_trace, "*****sendto failed, socket error %d\n", error);
}

}  // namespace

int QAVP_SNMPsendAndReceivePDU(int socket, uint8_t* buffer, int length, int bufferSize,
                               const sockaddr* agent, int rewait, int anySender,
                               const AlternateSNMPMonitorNodeEntry* alternates, int* socketError) {
  int ignoredError = 0;
  int* error = socketError != nullptr ? socketError : &ignoredError;
  *error = 0;
  if (buffer == nullptr || agent == nullptr || bufferSize <= 0 || length < 0 ||
      length > bufferSize) {
    *error = EINVAL;
    return -1;
  }
  // An agent answers with the community of the request (on a re-wait the buffer holds
  // the last answer, which carried it): an answer with another is not the agent's.
  const std::string community = CommunityOf(buffer, rewait != 0 ? bufferSize : length);
  auto& wait = xdpudp::snmp::ResponseWait::Process();
  int seconds = wait.WaitSeconds();
  if (rewait != 0) {
    seconds += kRewaitExtraSeconds;
  } else {
    xdpudp::snmp::DumpDatagram(&exchange_trace, __LINE__, RAS1_OUTPUT, buffer, length,
                               "SNMP request");
    ssize_t sent = sendto(socket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL, agent,
                          AddressLength(agent));
    *error = sent < 0 ? errno : 0;
    wait.CountRequest();
    if (sent != length) {
      if (sent >= 0) *error = EMSGSIZE;
      TraceSendError(*error);
      return sent < 0 ? static_cast<int>(sent) : -1;
    }
  }

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto limit = start + std::chrono::seconds(seconds) * kForeignWaitLimit;
  auto deadline = start + std::chrono::seconds(seconds);
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd ready{socket, POLLIN | POLLRDHUP, 0};
    int polled = poll(&ready, 1, static_cast<int>(left) + 1);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) {
      *error = errno;
      SNMP_ERROR(exchange_trace, "*****wait for the answer failed, socket error %d\n", *error);
      return -1;
    }
    if (polled == 0) continue;
    // The socket's owner shut its reading down to stop: no answer is waited for, on a
    // non-blocking socket too, whose reads would only say "try again".
    if ((ready.revents & POLLRDHUP) != 0) {
      SNMP_NOTE(exchange_trace, "Wait for the answer ended by the socket's shutdown\n");
      return 0;
    }

    memset(buffer, 0, static_cast<size_t>(bufferSize));
    sockaddr_in6 sender{};
    socklen_t senderLength = sizeof sender;
    ssize_t received = recvfrom(socket, buffer, static_cast<size_t>(bufferSize), 0,
                                reinterpret_cast<sockaddr*>(&sender), &senderLength);
    *error = received < 0 ? errno : 0;
    if (received < 0 && (*error == EAGAIN || *error == EWOULDBLOCK)) continue;
    if (received <= 0) {
      if (received < 0)
        SNMP_ERROR(exchange_trace, "*****recvfrom failed, socket error %d\n", *error);
      return static_cast<int>(received);
    }
    xdpudp::snmp::DumpDatagram(&exchange_trace, __LINE__, RAS1_INPUT, buffer,
                               static_cast<int>(received), "SNMP answer");
    const auto* from = reinterpret_cast<const sockaddr*>(&sender);
    if (CommunityOf(buffer, static_cast<int>(received)) != community) {
      SNMP_NOTE(exchange_trace, "Answer from %s carries another community, ignored\n",
                QAV0_ntoa(const_cast<sockaddr*>(from)));
      memset(buffer, 0, static_cast<size_t>(bufferSize));
      continue;
    }
    if (anySender != 0 || SameHost(from, agent)) {
      if (rewait == 0) wait.CountResponse();
      return static_cast<int>(received);
    }
    for (const AlternateSNMPMonitorNodeEntry* alternate = alternates; alternate != nullptr;
         alternate = alternate->pNext) {
      if (SameHost(from, reinterpret_cast<const sockaddr*>(&alternate->SocketAddress))) {
        SNMP_DETAIL(exchange_trace, "Answer accepted from alternate %s\n",
                    alternate->AddressText != nullptr ? alternate->AddressText : "");
        return static_cast<int>(received);
      }
    }
    SNMP_NOTE(exchange_trace, "Answer from %s is not from the agent, ignored\n",
              QAV0_ntoa(const_cast<sockaddr*>(from)));
    memset(buffer, 0, static_cast<size_t>(bufferSize));
    deadline = Clock::now() + std::chrono::seconds(seconds);
    if (deadline > limit) deadline = limit;
  }
  wait.AdjustAfterTimeout();
  SNMP_NOTE(exchange_trace, "No answer within %d seconds\n", seconds);
  return 0;
}
