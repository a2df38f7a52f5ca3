// The value record constructors.
#include <cstring>
#include <new>

#include "call_trace.h"
#include "gnxhost/snmp_mgr_log.h"
#include "gnxhost/snmp_mgr_status.h"
#include "gnxhost/snmp_mgr_values.h"

namespace gnxhost {
namespace {

int32_t Missing(const char* message) {
  plfmSnmpLogMessage(SNMP_LOG_ERROR, message);
  return SNMP_MGR_MISSING_ARGUMENT;
}

int32_t Bytes(snmpValue* value, uint32_t type, const uint8_t* bytes, uint32_t length,
              const char* missing) {
  if (!value) return Missing("value is NULL");
  if (!bytes) return Missing(missing);
  return snmpValueCreateOctetUtility(value, type, bytes, length);
}

int32_t Unsigned(snmpValue* value, uint32_t type, uint32_t number) {
  if (!value) return Missing("value is NULL");
  return snmpValueCreateUnsignedUtility(value, type, number);
}

}  // namespace

bool snmpValueIsByteString(uint32_t type) {
  switch (type & 0xFF) {
    case SNMP_MGR_TYPE_BITS:
    case SNMP_TYPE_OCTET_STRING:
    case SNMP_TYPE_OID:
    case SNMP_TYPE_IPADDRESS:
    case SNMP_TYPE_OPAQUE:
    case SNMP_MGR_TYPE_NSAP:
      return true;
    default:
      return false;
  }
}

int32_t snmpValueCreateUnsignedUtility(snmpValue* value, uint32_t type, uint32_t number) {
  CallTrace trace("snmpValueCreateUnsignedUtility");
  value->type = type;
  value->size = 4;
  value->word = number;
  value->low = 0;
  return SNMP_MGR_OK;
}

int32_t snmpValueCreateOctetUtility(snmpValue* value, uint32_t type, const uint8_t* bytes,
                                    uint32_t length) {
  CallTrace trace("snmpValueCreateOctetUtility");
  auto* copy = new (std::nothrow) uint8_t[static_cast<size_t>(length) + 1]();
  if (!copy) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "Out of memory");
    return SNMP_MGR_NO_MEMORY;
  }
  if (length) std::memcpy(copy, bytes, length);
  value->type = type;
  value->size = length + 5;
  value->word = length;
  value->bytes = copy;
  return SNMP_MGR_OK;
}

void snmpValueRelease(snmpValue* value) {
  CallTrace trace("snmpValueRelease");
  if (!value) return;
  if (snmpValueIsByteString(value->type) && value->size != 0) delete[] value->bytes;
  std::memset(value, 0, sizeof *value);
}

int32_t snmpValueCreateBits(snmpValue* value, const uint8_t* bytes, uint32_t length) {
  CallTrace trace("snmpValueCreateBits");
  return Bytes(value, SNMP_MGR_TYPE_BITS, bytes, length, "inBits is NULL");
}
int32_t snmpValueCreateCounter32(snmpValue* value, uint32_t number) {
  CallTrace trace("snmpValueCreateCounter32");
  return Unsigned(value, SNMP_TYPE_COUNTER32, number);
}
int32_t snmpValueCreateCounter64(snmpValue* value, uint32_t high, uint32_t low) {
  CallTrace trace("snmpValueCreateCounter64");
  if (!value) return Missing("value is NULL");
  value->type = SNMP_TYPE_COUNTER64;
  value->size = 8;
  value->word = high;
  value->low = low;
  return SNMP_MGR_OK;
}
int32_t snmpValueCreateGauge32(snmpValue* value, uint32_t number) {
  CallTrace trace("snmpValueCreateGauge32");
  return Unsigned(value, SNMP_TYPE_GAUGE32, number);
}
// INTEGER is signed: negative values are stored as they are.
int32_t snmpValueCreateInteger(snmpValue* value, int32_t number) {
  CallTrace trace("snmpValueCreateInteger");
  return Unsigned(value, SNMP_TYPE_INTEGER, static_cast<uint32_t>(number));
}
int32_t snmpValueCreateInteger32(snmpValue* value, int32_t number) {
  CallTrace trace("snmpValueCreateInteger32");
  return snmpValueCreateInteger(value, number);
}
int32_t snmpValueCreateIPAddr(snmpValue* value, const uint8_t* bytes, uint32_t length) {
  CallTrace trace("snmpValueCreateIPAddr");
  return Bytes(value, SNMP_TYPE_IPADDRESS, bytes, length, "inAddr is NULL");
}
int32_t snmpValueCreateNSApAddr(snmpValue* value, const uint8_t* bytes, uint32_t length) {
  CallTrace trace("snmpValueCreateNSApAddr");
  return Bytes(value, SNMP_MGR_TYPE_NSAP, bytes, length, "inAddr is NULL");
}
int32_t snmpValueCreateNull(snmpValue* value) {
  CallTrace trace("snmpValueCreateNull");
  if (!value) return Missing("value is NULL");
  std::memset(value, 0, sizeof *value);
  value->type = SNMP_TYPE_NULL;
  return SNMP_MGR_OK;
}
int32_t snmpValueCreateOctet(snmpValue* value, const uint8_t* bytes, uint32_t length) {
  CallTrace trace("snmpValueCreateOctet");
  return Bytes(value, SNMP_TYPE_OCTET_STRING, bytes, length, "inOctet is NULL");
}
int32_t snmpValueCreateOID(snmpValue* value, const char* dotted, uint32_t length) {
  CallTrace trace("snmpValueCreateOID");
  return Bytes(value, SNMP_TYPE_OID, reinterpret_cast<const uint8_t*>(dotted), length,
               "inOID is NULL");
}
int32_t snmpValueCreateOpaque(snmpValue* value, const uint8_t* bytes, uint32_t length) {
  CallTrace trace("snmpValueCreateOpaque");
  return Bytes(value, SNMP_TYPE_OPAQUE, bytes, length, "inOpaque is NULL");
}
int32_t snmpValueCreateTimerTicks(snmpValue* value, uint32_t number) {
  CallTrace trace("snmpValueCreateTimerTicks");
  return Unsigned(value, SNMP_TYPE_TIMETICKS, number);
}
int32_t snmpValueCreateUnsignedInteger32(snmpValue* value, uint32_t number) {
  CallTrace trace("snmpValueCreateUnsignedInteger32");
  return Unsigned(value, SNMP_MGR_TYPE_UINTEGER32, number);
}

}  // namespace gnxhost
