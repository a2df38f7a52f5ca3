// The asynchronous sender: the request goes into the queue and out on the receiver's
// socket of the target's family, under the queue lock so that the receiver never sees a
// half-queued request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "call_trace.h"
#include "gnxhost_manager/snmp_mgr_send.h"
#include "gnxhost_manager/snmp_mgr_status.h"
#include "manager_state.h"
#include "masked_message.h"
#include "pending_queue.h"
#include "send_once.h"

namespace gnxhost {

void DumpRequest(const snmpEncodedPdu* pdu, int kind) {
  if (!plfmSnmpDumpEnabled()) return;
  std::vector<char> text((pdu->length / 16 + 1) * 80 + 1, '\0');
  dumpMaskedMessage(pdu->bytes, pdu->length, text.data(), text.size());
  if (kind == SNMP_DUMP_NONE)
    kind = pdu->pduType == SNMP_PDU_INFORM ? SNMP_DUMP_INFORM : SNMP_DUMP_REQUEST;
  plfmSnmpLogDump(kind, text.data());
}

int32_t SendOnce(snmpSession session, const snmpEncodedPdu* pdu, int dumpKind) {
  if (!session || !*session) {
    return LogResult(SNMP_LOG_ERROR, "snmpSession is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (!pdu) return LogResult(SNMP_LOG_ERROR, "pdu is NULL", SNMP_MGR_MISSING_ARGUMENT);
  DumpRequest(pdu, dumpKind);
  const snmpConfigEntry& entry = (*session)->entry;
  const snmpTransportAddress& target = entry.version == 3 ? entry.v3.target : entry.v1v2.target;
  const uint16_t port = entry.version == 3 ? static_cast<uint16_t>(entry.v3.port) : entry.v1v2.port;
  const ManagerSockets& sockets = Sockets();
  int socket = -1;
  sockaddr_storage to{};
  socklen_t toLength = 0;
  if (target.family == SNMP_FAMILY_IPV4 && sockets.ipv4.load() >= 0) {
    auto* in = reinterpret_cast<sockaddr_in*>(&to);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, target.address, 4);
    socket = sockets.ipv4.load();
    toLength = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&to);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    if (target.family == SNMP_FAMILY_IPV6) {
      std::memcpy(&in6->sin6_addr, target.address, 16);
    } else {
      const int32_t rc = snmp_map_ipv4_to_ipv6(in6->sin6_addr.s6_addr, target.address);
      if (rc != 0) {
        LogFormat(SNMP_LOG_ERROR, "Error in v4 to v6 mapping: rc is %d", rc);
        return rc;
      }
    }
    socket = sockets.ipv6.load();
    toLength = sizeof *in6;
  }
  if (socket < 0) {
    return LogResult(SNMP_LOG_ERROR, "Cannot send to an IPv6 system with an IPv4 socket.",
                     SNMP_MGR_SOCKET_FAILED);
  }
  const ssize_t sent =
      sendto(socket, pdu->bytes, pdu->length, 0, reinterpret_cast<sockaddr*>(&to), toLength);
  if (sent != static_cast<ssize_t>(pdu->length)) {
    LogFormat(SNMP_LOG_ERROR, "sendto() failed.\n%sErrno is: %s\n", "", std::strerror(errno));
    return SNMP_MGR_SOCKET_FAILED;
  }
  return SNMP_MGR_OK;
}

int32_t snmpSendv1RequestAsync(snmpSession session, const snmpEncodedPdu* pdu) {
  CallTrace trace("snmpSendv1RequestAsync");
  return SendOnce(session, pdu, SNMP_DUMP_NONE);
}

int32_t snmpSendv3RequestAsync(snmpSession session, const snmpEncodedPdu* pdu) {
  CallTrace trace("snmpSendv3RequestAsync");
  return SendOnce(session, pdu, SNMP_DUMP_NONE);
}

int32_t snmpSendRequest(snmpSession session, snmpEncodedPdu* pdu, snmpVarBinds* varBinds,
                        snmpResponseHandler handler, void* listener) {
  CallTrace trace("snmpSendRequest");
  if (!session || !*session) {
    return LogResult(SNMP_LOG_ERROR, "snmpSession is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (!pdu) return LogResult(SNMP_LOG_ERROR, "pdu is NULL", SNMP_MGR_MISSING_ARGUMENT);
  std::lock_guard<std::mutex> guard(Queue().lock);
  const int32_t rc = AddRequestLocked(session, pdu, varBinds, handler, listener);
  if (rc != SNMP_MGR_OK) return rc;
  return (*session)->entry.version == 3 ? snmpSendv3RequestAsync(session, pdu)
                                        : snmpSendv1RequestAsync(session, pdu);
}

}  // namespace gnxhost
