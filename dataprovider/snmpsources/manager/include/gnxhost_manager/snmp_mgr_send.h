// Putting requests on the wire, and the SNMPv3 reports with which agents answer requests
// they cannot take.
#pragma once

#include <cstdint>

#include "gnxhost_manager/snmp_mgr_pdu.h"
#include "gnxhost_manager/snmp_mgr_queue.h"
#include "gnxhost_manager/snmp_mgr_session.h"

namespace gnxhost {

// The asynchronous sender: queues the request (the queue takes the PDU and the list) and
// sends it on the receiver's socket; the handler runs on the receiver thread with the
// answer. A request whose send fails stays queued; its caller removes it.
int32_t snmpSendRequest(snmpSession session, snmpEncodedPdu* pdu, snmpVarBinds* varBinds,
                        snmpResponseHandler handler, void* listener);
// The synchronous sender: one send on a socket of its own connected to the agent (only the
// agent's datagrams reach it; the receiver thread's sockets are left to that thread), then
// at most waitInterval seconds (0: the queue waiter's deadline) for the request's Response,
// which the caller releases with snmpFreeDecodedPDU. SNMPv3 reports are followed (at most
// kSnmpReportResendsMax resends). Datagrams that do not answer the request are dropped.
// Traps go to snmpSendTrap. receiveOnly must be 0: a socket of its own has nothing to
// receive before its send (-41 otherwise).
int32_t snmpSendRequest(snmpSession session, snmpEncodedPdu* pdu, int32_t waitInterval,
                        snmpDecodedPdu* decodedResponse, int32_t receiveOnly);
int32_t snmpSendv1Request(snmpSession session, snmpEncodedPdu* pdu, int32_t waitInterval,
                          snmpDecodedPdu* decodedResponse);
int32_t snmpSendv3Request(snmpSession session, snmpEncodedPdu* pdu, int32_t waitInterval,
                          snmpDecodedPdu* decodedResponse);
// One datagram of an SNMPv1 Trap or SNMPv2-Trap to the session's agent; nothing awaited.
int32_t snmpSendTrap(snmpSession session, const snmpEncodedPdu* pdu);

// Waits for the answer to a queued request (snmpAsyncRequestWait).
int32_t snmpWaitForResponse(uint32_t requestId);

// One send of the PDU to the session's agent on the socket of the target's family.
int32_t snmpSendv1RequestAsync(snmpSession session, const snmpEncodedPdu* pdu);
int32_t snmpSendv3RequestAsync(snmpSession session, const snmpEncodedPdu* pdu);

// Learns from a report (engine id, or boots and time of an authenticated one) and rebuilds
// the request under its id: 0; -63, -64, -65, -68 for the reports that name a failure.
int32_t handleSNMPReport(snmpSession session, snmpEncodedPdu* pdu, snmpDecodedPdu report,
                         const snmpTDomainAddress* origin);
// Gives the engine the session's SNMPv3 user for the agent's engine (0 for others).
int32_t add_configured_USM_users(snmpSession session);

}  // namespace gnxhost
