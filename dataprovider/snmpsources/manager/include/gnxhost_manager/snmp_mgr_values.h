// Value records and variable-binding lists of the SNMP manager's requests.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_values.h"

namespace gnxhost {

// ASN.1 tags of the manager's value types besides the engine's.
enum : uint32_t {
  SNMP_MGR_TYPE_BITS = 0x03,
  SNMP_MGR_TYPE_NSAP = 0x45,
  SNMP_MGR_TYPE_UINTEGER32 = 0x47,
};

// A value going into or out of a binding. The low byte of the type is the ASN.1 tag (0: no
// value). 32-bit types hold the value in word; Counter64 the high half in word and the
// low half in low; byte strings their length in word and an owned, zero-terminated copy
// in bytes. A record filled from a received OBJECT IDENTIFIER refers to its sub-identifiers.
struct snmpValue {
  uint32_t type;
  uint32_t size;  // 4, 8 (Counter64), length + 5 (byte strings), 0 (NULL)
  uint32_t word;
  union {
    uint32_t low;
    uint8_t* bytes;
    const uint32_t* subids;
  };
};

int32_t snmpValueCreateBits(snmpValue* value, const uint8_t* bytes, uint32_t length);
int32_t snmpValueCreateCounter32(snmpValue* value, uint32_t number);
int32_t snmpValueCreateCounter64(snmpValue* value, uint32_t high, uint32_t low);
int32_t snmpValueCreateGauge32(snmpValue* value, uint32_t number);
int32_t snmpValueCreateInteger(snmpValue* value, int32_t number);
int32_t snmpValueCreateInteger32(snmpValue* value, int32_t number);
int32_t snmpValueCreateIPAddr(snmpValue* value, const uint8_t* bytes, uint32_t length);
int32_t snmpValueCreateNSApAddr(snmpValue* value, const uint8_t* bytes, uint32_t length);
int32_t snmpValueCreateNull(snmpValue* value);
int32_t snmpValueCreateOctet(snmpValue* value, const uint8_t* bytes, uint32_t length);
int32_t snmpValueCreateOID(snmpValue* value, const char* dotted, uint32_t length);
int32_t snmpValueCreateOpaque(snmpValue* value, const uint8_t* bytes, uint32_t length);
int32_t snmpValueCreateTimerTicks(snmpValue* value, uint32_t number);
int32_t snmpValueCreateUnsignedInteger32(snmpValue* value, uint32_t number);
int32_t snmpValueCreateUnsignedUtility(snmpValue* value, uint32_t type, uint32_t number);
int32_t snmpValueCreateOctetUtility(snmpValue* value, uint32_t type, const uint8_t* bytes,
                                    uint32_t length);

// True for the tags whose record holds a byte string.
bool snmpValueIsByteString(uint32_t type);

// Releases the bytes a byte-string record owns and clears the record.
void snmpValueRelease(snmpValue* value);

// A list of bindings; it owns its containers. Capacity grows 5 slots at a time.
struct snmpVarBind {
  uint32_t reserved;  // always 0
  snmpContainer* oid;
  snmpContainer* value;  // may be absent
};

struct snmpVarBinds {
  uint32_t capacity;
  uint32_t count;
  snmpVarBind* slots;  // none while the capacity is 0
};

int32_t snmpCreateVarBinds(snmpVarBinds** list, int32_t count, const char* oid,
                           const snmpValue* value);
int32_t snmpAddVarBind(snmpVarBinds* list, const char* oid, const snmpValue* value);
// A new list with copies of every binding of the old one (its capacity from the count).
int32_t snmpCopyVarBind(snmpVarBinds** copy, const snmpVarBinds* source);
int32_t snmpFreeVarBinds(snmpVarBinds* list);

}  // namespace gnxhost
