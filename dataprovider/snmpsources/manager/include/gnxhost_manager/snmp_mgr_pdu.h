// Received PDUs as the SNMP manager hands them to its callers: the decoder over a datagram
// and the accessors of its request id, error fields and bindings.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_message.h"
#include "gnxhost_manager/snmp_mgr_values.h"

namespace gnxhost {

// An encoded request, or (with only length and bytes set) a received datagram.
struct snmpEncodedPdu {
  uint32_t length;
  uint8_t* bytes;
  snmpVarBinds* varBinds;
  uint32_t pduType;
  uint32_t nonRepeaters;
  uint32_t maxRepetitions;
  uint32_t requestId;
  uint32_t msgId;  // the SNMPv3 message id it was encoded with (0 for v1 and v2c)
};

// A decoded message; read only through the accessors below.
struct snmpDecodedMessage;
using snmpDecodedPdu = snmpDecodedMessage*;

// Bindings a received PDU can hold; a message with more does not decode.
inline constexpr uint32_t kSnmpDecodedBindingsMax = 4096;

int32_t snmpParsePDU(snmpDecodedPdu* decoded, const snmpEncodedPdu* received,
                     const snmpTDomainAddress* origin);
int32_t snmpFreeDecodedPDU(snmpDecodedPdu decoded);

// The engine's message record of a decoded PDU (version, header, the PDU itself).
const snmpMessage* snmpDecodedMessageOf(snmpDecodedPdu decoded);

// The user-based security model's verdict on an SNMPv3 message (0: authentic and timely,
// or noAuthNoPriv with a known user); -14 for other versions.
int32_t snmpDecodedSecurityResult(snmpDecodedPdu decoded);

int32_t snmpGetRequestId(snmpDecodedPdu decoded, uint32_t* requestId);
int32_t snmpGetErrorInfo(snmpDecodedPdu decoded, int32_t* errorIndex, int32_t* errorStatus);
int32_t snmpGetNumberOfVarBinds(snmpDecodedPdu decoded, int32_t* count);
int32_t snmpGetVarBind(snmpDecodedPdu decoded, int32_t index, snmpVarBind* binding);

// The binding's identifier as new dotted text, released by snmpFreeOID.
int32_t snmpGetOID(const snmpVarBind* binding, char** text);
void snmpFreeOID(char* text);

// Fills a value record from a binding: numbers by value, byte strings as new text (released
// with snmpValueRelease), an OBJECT IDENTIFIER as a reference to the binding's
// sub-identifiers (the record does not own them; snmpValueRelease leaves them alone).
int32_t snmpGetValue(const snmpVarBind* binding, snmpValue* value);

}  // namespace gnxhost
