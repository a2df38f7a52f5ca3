// The synchronous sender and the trap sender. A synchronous request has a socket of its
// own, connected to the agent, so that it never takes a datagram meant for the receiver
// thread, and the kernel drops datagrams from anywhere but the agent's address and port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "call_trace.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost_manager/snmp_mgr_build.h"
#include "gnxhost_manager/snmp_mgr_send.h"
#include "gnxhost_manager/snmp_mgr_status.h"
#include "manager_state.h"
#include "masked_message.h"
#include "send_once.h"

namespace gnxhost {
namespace {

struct OwnSocket {
  int fd = -1;
  ~OwnSocket() {
    if (fd >= 0) close(fd);
  }
};

// Connects a new socket to the session's agent.
int32_t Connect(snmpSession session, OwnSocket* socket) {
  snmpTDomainAddress target{};
  if (get_net_addr(session, &target) != SNMP_MGR_OK) return SNMP_MGR_MISSING_ARGUMENT;
  sockaddr_storage to{};
  socklen_t length = 0;
  if (target.address.family == SNMP_FAMILY_IPV6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&to);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = target.port;
    std::memcpy(&in6->sin6_addr, target.address.address, 16);
    length = sizeof *in6;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&to);
    in->sin_family = AF_INET;
    in->sin_port = target.port;
    std::memcpy(&in->sin_addr, target.address.address, 4);
    length = sizeof *in;
  }
  socket->fd = ::socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket->fd < 0 || connect(socket->fd, reinterpret_cast<sockaddr*>(&to), length) != 0) {
    LogFormat(SNMP_LOG_ERROR, "sendto() failed.\n%sErrno is: %s\n", "", std::strerror(errno));
    return SNMP_MGR_SOCKET_FAILED;
  }
  return SNMP_MGR_OK;
}

// True when the decoded message answers the request (its id; SNMPv3 its message id, and a
// Response authenticated at the request's level).
bool Answers(snmpSession session, const snmpEncodedPdu* pdu, snmpDecodedPdu decoded) {
  const snmpMessage& m = *snmpDecodedMessageOf(decoded);
  const snmpConfigEntry& entry = (*session)->entry;
  if (entry.version == 3) {
    if (m.version != SNMP_VERSION_3 || m.msg_id != pdu->msgId) return false;
    if (m.pdu_type == SNMP_PDU_REPORT) return true;
    if (m.security_level != entry.v3.securityLevel + 1 || snmpDecodedSecurityResult(decoded) != 0) {
      return false;
    }
  } else {
    const size_t length = strnlen(entry.v1v2.community, kSnmpCommunityMax);
    if (m.version != (entry.version == 1 ? SNMP_VERSION_1 : SNMP_VERSION_2C) ||
        m.community_length != length ||
        std::memcmp(m.community, entry.v1v2.community, length) != 0) {
      return false;
    }
  }
  uint32_t id = 0;
  snmpGetRequestId(decoded, &id);
  return m.pdu_type == SNMP_PDU_RESPONSE && id == pdu->requestId;
}

int32_t Exchange(snmpSession session, snmpEncodedPdu* pdu, int32_t waitInterval,
                 snmpDecodedPdu* response, int resendsLeft) {
  DumpRequest(pdu, SNMP_DUMP_NONE);
  OwnSocket socket;
  int32_t rc = Connect(session, &socket);
  if (rc != SNMP_MGR_OK) return rc;
  if (send(socket.fd, pdu->bytes, pdu->length, 0) != static_cast<ssize_t>(pdu->length)) {
    LogFormat(SNMP_LOG_ERROR, "sendto() failed.\n%sErrno is: %s\n", "", std::strerror(errno));
    return SNMP_MGR_SOCKET_FAILED;
  }
  const int32_t seconds =
      waitInterval > 0 ? waitInterval : (snmpMaxRetries() + 1) * snmpResponseTimeoutSeconds() + 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<uint8_t> buffer(kSnmpReceiveBufferSize);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return LogResult(SNMP_LOG_ERROR, "Timeout occurred in select().\n", SNMP_MGR_TIMEOUT);
    pollfd p{socket.fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      LogFormat(SNMP_LOG_ERROR, "Error occurred in select().\n%sErrno is: %s\n", "",
                std::strerror(errno));
      return SNMP_MGR_SOCKET_FAILED;
    }
    if (ready <= 0) continue;
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(socket.fd, buffer.data(), buffer.size(), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Refused (ICMP), empty, oversized and undecodable datagrams are no answer.
    if (n <= 0 || static_cast<size_t>(n) > buffer.size()) continue;
    snmpTDomainAddress origin{};
    get_net_addr(session, &origin);  // connected: the datagram came from the agent
    snmpEncodedPdu received{};
    received.bytes = buffer.data();
    received.length = static_cast<uint32_t>(n);
    snmpDecodedPdu decoded = nullptr;
    if (snmpParsePDU(&decoded, &received, &origin) != SNMP_MGR_OK) continue;
    if (!Answers(session, pdu, decoded)) {
      snmpFreeDecodedPDU(decoded);
      continue;
    }
    if (snmpDecodedMessageOf(decoded)->pdu_type == SNMP_PDU_REPORT) {
      Sockets().lastReportTime = snmp_engine_now();
      rc = handleSNMPReport(session, pdu, decoded, &origin);
      snmpFreeDecodedPDU(decoded);
      if (rc != SNMP_MGR_OK) return LogResult(SNMP_LOG_ERROR, "Error in handleSNMPReport", rc);
      if (resendsLeft == 0)
        return LogResult(SNMP_LOG_ERROR, "Error: the agent answers every resend with a report",
                         SNMP_MGR_TIMEOUT);
      return Exchange(session, pdu, waitInterval, response, resendsLeft - 1);
    }
    *response = decoded;
    return SNMP_MGR_OK;
  }
}

}  // namespace

int32_t snmpSendv1Request(snmpSession session, snmpEncodedPdu* pdu, int32_t waitInterval,
                          snmpDecodedPdu* decodedResponse) {
  CallTrace trace("snmpSendv1Request");
  return Exchange(session, pdu, waitInterval, decodedResponse, 0);
}

int32_t snmpSendv3Request(snmpSession session, snmpEncodedPdu* pdu, int32_t waitInterval,
                          snmpDecodedPdu* decodedResponse) {
  CallTrace trace("snmpSendv3Request");
  return Exchange(session, pdu, waitInterval, decodedResponse, kSnmpReportResendsMax);
}

int32_t snmpSendRequest(snmpSession session, snmpEncodedPdu* pdu, int32_t waitInterval,
                        snmpDecodedPdu* decodedResponse, int32_t receiveOnly) {
  CallTrace trace("snmpSendRequest");
  if (!session || !*session) {
    return LogResult(SNMP_LOG_ERROR, "snmpSession is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (!pdu) return LogResult(SNMP_LOG_ERROR, "pdu is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (waitInterval < 0)
    return LogResult(SNMP_LOG_ERROR, "waitInterval is less than zero", SNMP_MGR_OUT_OF_RANGE);
  const bool trap = pdu->pduType == SNMP_PDU_TRAP_V1 || pdu->pduType == SNMP_PDU_TRAP_V2;
  if (!decodedResponse && !trap) {
    return LogResult(SNMP_LOG_ERROR, "decodedResponse is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (receiveOnly < 0)
    return LogResult(SNMP_LOG_ERROR, "receiveOnly is less than zero", SNMP_MGR_OUT_OF_RANGE);
  if (receiveOnly > 1)
    return LogResult(SNMP_LOG_ERROR, "receiveOnly is more than one", SNMP_MGR_OUT_OF_RANGE);
  if (receiveOnly == 1) {
    return LogResult(SNMP_LOG_ERROR, "receiveOnly needs a shared socket; requests have their own",
                     SNMP_MGR_OUT_OF_RANGE);
  }
  if (trap) return snmpSendTrap(session, pdu);
  *decodedResponse = nullptr;
  return (*session)->entry.version == 3
             ? snmpSendv3Request(session, pdu, waitInterval, decodedResponse)
             : snmpSendv1Request(session, pdu, waitInterval, decodedResponse);
}

int32_t snmpSendTrap(snmpSession session, const snmpEncodedPdu* pdu) {
  CallTrace trace("snmpSendTrap");
  if (!session || !*session) {
    return LogResult(SNMP_LOG_ERROR, "snmpSession is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (!pdu) return LogResult(SNMP_LOG_ERROR, "pdu is NULL", SNMP_MGR_MISSING_ARGUMENT);
  return SendOnce(session, pdu, SNMP_DUMP_TRAP);
}

}  // namespace gnxhost
