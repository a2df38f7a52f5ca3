// Request PDUs of the SNMP manager: built from a session and a binding list into an
// encoded record ready to send, rebuilt for a new request id, dumped for diagnosis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost_manager/snmp_mgr_pdu.h"
#include "gnxhost_manager/snmp_mgr_session.h"
#include "gnxhost_manager/snmp_mgr_values.h"

namespace gnxhost {

// Room of the encoder's output buffer.
inline constexpr uint32_t kSnmpEncodeBufferSize = 10000;

// GetRequest, GetNextRequest, SetRequest and GetBulkRequest. A null request id takes a
// new one (snmpNextRequestId). The record holds its own copy of the bindings.
int32_t snmpBuildPDU(snmpEncodedPdu** pdu, snmpSession session, uint32_t pduType,
                     const snmpVarBinds* varBinds, uint32_t nonRepeaters, uint32_t maxRepetitions,
                     const uint32_t* requestId);
// InformRequest and SNMPv2-Trap (SNMPv2c and SNMPv3 sessions only).
int32_t snmpBuildV2TrapOrInformPDU(snmpEncodedPdu** pdu, snmpSession session, uint32_t pduType,
                                   const snmpVarBinds* varBinds, const uint32_t* requestId);
// Rebuilds the PDU in place for a new request id.
int32_t snmpSetRequestId(snmpSession session, snmpEncodedPdu* pdu, int64_t requestId);
int32_t snmpFreePDU(snmpEncodedPdu* pdu);

// The engine PDU of one request; its bindings are the list's (shared, not copied).
int32_t SnmpCreatePDU(snmpPdu** enginePdu, uint32_t pduType, uint32_t requestId,
                      uint32_t nonRepeaters, uint32_t maxRepetitions, const snmpVarBinds* varBinds);
// Fills the message header from the session for the engine PDU.
int32_t snmp_build_decode_msg(snmpMessage* message, snmpSession session, snmpPdu* enginePdu);
// The session's target as the address the request goes to.
int32_t get_net_addr(snmpSession session, snmpTDomainAddress* address);
// A zeroed output buffer of the size.
int32_t snmp_build_encode_msg(snmpSendBuffer* buffer, uint32_t size);
void snmp_release_encode_msg(snmpSendBuffer* buffer);

// Request ids: one process-wide counter started at a random value; every call gives the
// next (0 is never given). SNMPv3 message ids: the next value of their own counter,
// within 0 .. 2147483647.
uint32_t snmpNextRequestId();
uint32_t snmpNextMessageId();

// The identifier as new dotted decimal text (released with snmp_free_text), or null.
char* snmp_oid_to_name_string(const snmpContainer* oid);
// -9 without an identifier, -1 without a record, otherwise -2: the manager knows no MIB.
int32_t snmp_mib_get_object_info(const snmpContainer* oid, snmpObjectInfo* info);

// Appends the list's text to the text in the buffer; logs a PDU as one dump.
void dumpVarBinds(const snmpVarBinds* varBinds, char* buffer, size_t size);
void dumpPDU(const snmpEncodedPdu* pdu);

}  // namespace gnxhost
