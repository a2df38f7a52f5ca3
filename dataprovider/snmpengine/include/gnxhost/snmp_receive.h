// The engine's entry for every received SNMP datagram.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_address.h"
#include "gnxhost/snmp_message.h"

namespace gnxhost {

// The engine's version text, printed at start when a debug switch asks for it.
inline constexpr const char* kSnmpEngineVersion = "Quendal SNMP engine, 1.0-v3, Dec 18 2026";

// Reads the debug switches and allocates the receive state and the originator's records;
// 0 or SNMP_RC_OUT_OF_MEMORY.
int32_t snmp_init_vortrap();
// Zeroes statistics: type 1 or 2 the snmp group counters, snmpMPDStats, the
// snmpTargetObjects counters and usmStats; type 3 the snmp group counters only; other
// types give SNMP_RC_INVALID_RESET_TYPE.
int32_t snmp_engine_reset(int32_t type);
// Decodes, counts and answers or dispatches one datagram; 0 or an engine return code.
int32_t snmp_process_received_message(const snmpTDomainAddress* from, const uint8_t* octets,
                                      uint32_t length);

// Completes an SNMPv3 header (message id, reportable flag, authoritative engine), encodes
// the message and hands it to the host's send callback.
int32_t snmp_send_message(snmpMessage* message);

// Answers a faulty SNMPv3 message with a report naming the counter of the failure: 0
// when none is due, -1 for a code or PDU type without one, else the send's result.
int32_t snmp_send_report(const snmpMessage* received, int32_t code);

// The SNMPv1 error status and index of an answer (noSuchName for a Counter64 or an
// exception value).
void snmp_map_v1_errors(snmpPdu* pdu);

}  // namespace gnxhost
