// Values stored into containers by their ASN.1 tag.
#include <cstring>

#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_values.h"

namespace gnxhost {
namespace {

// A number of 1, 2 or 4 octets in host order; false for another width.
bool ReadHostNumber(const void* octets, uint32_t length, bool is_signed, uint32_t* out) {
  if (!octets) return false;
  switch (length) {
    case 1: {
      uint8_t v;
      std::memcpy(&v, octets, 1);
      *out = is_signed ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v))) : v;
      return true;
    }
    case 2: {
      uint16_t v;
      std::memcpy(&v, octets, 2);
      *out = is_signed ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))) : v;
      return true;
    }
    case 4: std::memcpy(out, octets, 4); return true;
    default: return false;
  }
}

snmpContainer* EnsureKind(snmpContainer* c, uint8_t kind, uint32_t capacity) {
  uint8_t tc = c->tc_type, smi = c->smi_type, access = c->access;
  snmpContainer* r = snmp_realloc_container(c, kind, capacity);
  if (!r) return nullptr;
  r->tc_type = tc;
  r->smi_type = smi;
  r->access = access;
  return r;
}

}  // namespace

snmpContainer* snmp_set_value_container(snmpContainer* c, const void* octets, uint32_t length,
                                        uint8_t smi_type, uint8_t tc_type) {
  if (!c) return nullptr;
  uint32_t number = 0;
  uint32_t count = 1;
  switch (smi_type) {
    case SNMP_TYPE_INTEGER:
      if (!ReadHostNumber(octets, length, true, &number)) return nullptr;
      if (!(c = EnsureKind(c, SNMP_REP_SIGNED32, 1))) return nullptr;
      snmp_words(c)[0] = number;
      break;
    case SNMP_TYPE_IPADDRESS:
    case SNMP_TYPE_COUNTER32:
    case SNMP_TYPE_GAUGE32:
    case SNMP_TYPE_TIMETICKS:
      if (!ReadHostNumber(octets, length, false, &number)) return nullptr;
      if (!(c = EnsureKind(c, SNMP_REP_UNSIGNED32, 1))) return nullptr;
      snmp_words(c)[0] = number;
      break;
    case SNMP_TYPE_COUNTER64:
      if (!octets || length != 8) return nullptr;
      if (!(c = EnsureKind(c, SNMP_REP_UNSIGNED64, 1))) return nullptr;
      std::memcpy(snmp_words(c), octets, 8);
      break;
    case SNMP_TYPE_OCTET_STRING:
    case SNMP_TYPE_OPAQUE:
      if (!octets && length) return nullptr;
      if (c->value_rep != SNMP_REP_OCTETS || c->size < length || length == 0) {
        if (!(c = EnsureKind(c, SNMP_REP_OCTETS, length ? length : 1))) return nullptr;
      }
      c->value_rep = SNMP_REP_OCTETS;
      if (length) std::memcpy(snmp_octets(c), octets, length);
      else snmp_octets(c)[0] = 0;
      count = length;
      break;
    case SNMP_TYPE_NULL:
    case SNMP_TYPE_NO_SUCH_OBJECT:
    case SNMP_TYPE_NO_SUCH_INSTANCE:
    case SNMP_TYPE_END_OF_MIB_VIEW:
      if (!(c = EnsureKind(c, SNMP_REP_NONE, 1))) return nullptr;
      snmp_words(c)[0] = 0;
      break;
    case SNMP_TYPE_OID: {
      const char* text = static_cast<const char*>(octets);
      count = snmp_oid_string_count(text, 1);
      if (count == 0) return nullptr;
      if (c->value_rep != SNMP_REP_OID || c->size < count) {
        if (!(c = EnsureKind(c, SNMP_REP_OID, count))) return nullptr;
      }
      c->value_rep = SNMP_REP_OID;
      if (!(c = snmp_oid_set_string(c, text))) return nullptr;
      break;
    }
    default:
      return nullptr;
  }
  c->smi_type = smi_type;
  c->tc_type = tc_type;
  c->size_in_use = count;
  return c;
}

snmpContainer* snmp_create_value_container(const void* octets, uint32_t length, uint8_t smi_type,
                                           uint8_t tc_type) {
  snmpContainer* c = snmp_alloc_container(SNMP_REP_NONE, 1);
  if (!c) return nullptr;
  snmpContainer* r = snmp_set_value_container(c, octets, length, smi_type, tc_type);
  if (!r) snmp_free_container(c);
  return r;
}

snmpContainer* snmp_create_value_for_oid(const snmpContainer* oid, const void* octets,
                                         uint32_t length) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!oid || oid->value_rep != SNMP_REP_OID || !snmp_host().snmp_mib_get_object_info) return nullptr;
  snmpObjectInfo info{};
  if (snmp_host().snmp_mib_get_object_info(oid, &info) != 0) return nullptr;
  snmpContainer* c = snmp_create_value_container(octets, length, info.smi_type, info.tc_type);
  if (c) c->access = info.access;
  return c;
}

}  // namespace gnxhost
