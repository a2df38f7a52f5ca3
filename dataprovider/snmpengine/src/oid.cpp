// Object identifiers: dotted text, arrays and comparisons over containers of kind 11.
#include <cstring>
#include <vector>

#include "gnxhost/snmp_values.h"

namespace gnxhost {
namespace {

bool IsOid(const snmpContainer* c) { return c && c->value_rep == SNMP_REP_OID; }

// Reads dotted text into numbers; false when the text is invalid.
bool ParseDotted(const char* text, bool first_arc_rules, std::vector<uint32_t>* out) {
  out->clear();
  if (!text) return false;
  if (*text == '.') {
    first_arc_rules = true;
    ++text;
  }
  if (*text == '\0') {
    out->push_back(0);
    return true;
  }
  const char* p = text;
  for (;;) {
    if (*p < '0' || *p > '9') return false;
    uint64_t value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<uint64_t>(*p - '0');
      if (value > 0xffffffffu) return false;
      ++p;
    }
    out->push_back(static_cast<uint32_t>(value));
    if (*p == '\0') break;
    if (*p != '.') return false;
    ++p;
  }
  if (first_arc_rules) {
    if ((*out)[0] > 2) return false;
    if ((*out)[0] < 2 && out->size() > 1 && (*out)[1] >= 40) return false;
  }
  return true;
}

snmpContainer* StoreSubids(snmpContainer* oid, const uint32_t* subids, uint32_t count) {
  if (oid->size < count) {
    oid = snmp_realloc_container(oid, SNMP_REP_OID, count);
    if (!oid) return nullptr;
  }
  if (count) std::memcpy(snmp_words(oid), subids, size_t{count} * 4);
  oid->size_in_use = count;
  oid->smi_type = SNMP_TYPE_OID;
  return oid;
}

snmpContainer* AppendSubids(snmpContainer* oid, const uint32_t* subids, uint32_t count) {
  if (!IsOid(oid) || count == 0) return nullptr;
  uint32_t used = oid->size_in_use;
  if (oid->size < used + count) {
    snmpContainer* grown = snmp_grow_container(oid, used + count - oid->size);
    if (!grown) return nullptr;
    oid = grown;
  }
  std::memcpy(snmp_words(oid) + used, subids, size_t{count} * 4);
  oid->size_in_use = used + count;
  return oid;
}

}  // namespace

uint32_t snmp_oid_string_count(const char* text, int first_arc_rules) {
  std::vector<uint32_t> subids;
  if (!ParseDotted(text, first_arc_rules != 0, &subids)) return 0;
  return static_cast<uint32_t>(subids.size());
}

snmpContainer* snmp_create_oid_container(const char* text) {
  std::vector<uint32_t> subids;
  if (!ParseDotted(text, true, &subids)) return nullptr;
  return snmp_create_oid_container_from_array(subids.data(), static_cast<uint32_t>(subids.size()));
}

snmpContainer* snmp_create_oid_container_from_array(const uint32_t* subids, uint32_t count) {
  if (!subids || count == 0) return nullptr;
  snmpContainer* oid = snmp_alloc_container(SNMP_REP_OID, count);
  if (!oid) return nullptr;
  std::memcpy(snmp_words(oid), subids, size_t{count} * 4);
  oid->size_in_use = count;
  oid->smi_type = SNMP_TYPE_OID;
  return oid;
}

snmpContainer* snmp_oid_set_string(snmpContainer* oid, const char* text) {
  std::vector<uint32_t> subids;
  if (!IsOid(oid) || !ParseDotted(text, true, &subids)) return nullptr;
  return StoreSubids(oid, subids.data(), static_cast<uint32_t>(subids.size()));
}

snmpContainer* snmp_oid_set_array(snmpContainer* oid, const uint32_t* subids, uint32_t count) {
  if (!IsOid(oid) || (!subids && count)) return nullptr;
  return StoreSubids(oid, subids, count);
}

snmpContainer* snmp_oid_append_string(snmpContainer* oid, const char* text) {
  std::vector<uint32_t> subids;
  if (!IsOid(oid) || !ParseDotted(text, false, &subids)) return nullptr;
  return AppendSubids(oid, subids.data(), static_cast<uint32_t>(subids.size()));
}

snmpContainer* snmp_oid_append_array(snmpContainer* oid, const uint32_t* subids, uint32_t count) {
  if (!subids) return nullptr;
  return AppendSubids(oid, subids, count);
}

snmpContainer* snmp_oid_append_bytes(snmpContainer* oid, const uint8_t* octets, uint32_t count) {
  if (!octets) return nullptr;
  std::vector<uint32_t> subids(octets, octets + count);
  return AppendSubids(oid, subids.data(), count);
}

snmpContainer* snmp_oid_append_oid(snmpContainer* oid, const snmpContainer* other) {
  if (!IsOid(other)) return nullptr;
  std::vector<uint32_t> subids(snmp_words(other), snmp_words(other) + other->size_in_use);
  return AppendSubids(oid, subids.data(), other->size_in_use);
}

int32_t snmp_oid_get_subid(const snmpContainer* oid, uint32_t* out, uint32_t index) {
  if (!IsOid(oid) || !out || index >= oid->size_in_use) return SNMP_RC_NOK;
  *out = snmp_words(oid)[index];
  return SNMP_RC_OK;
}

int32_t snmp_oid_compare(const snmpContainer* a, const snmpContainer* b, uint32_t n) {
  if (!IsOid(a) || !IsOid(b)) return SNMP_RC_INVALID_OID;
  uint32_t m = a->size_in_use < b->size_in_use ? a->size_in_use : b->size_in_use;
  if (n != 0 && n < m) m = n;
  for (uint32_t i = 0; i < m; ++i) {
    uint32_t x = snmp_words(a)[i], y = snmp_words(b)[i];
    if (x != y) return x < y ? -1 : 1;
  }
  if (n != 0 && n == m) return 0;
  if (a->size_in_use == b->size_in_use) return 0;
  return a->size_in_use < b->size_in_use ? -1 : 1;
}

}  // namespace gnxhost
