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
