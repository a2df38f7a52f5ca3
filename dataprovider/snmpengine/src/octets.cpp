// Counted octet strings of the configuration tables.
#include <cstdlib>
#include <cstring>

#include "gnxhost/snmp_values.h"

namespace gnxhost {

uint8_t* snmp_dup_bytes(const uint8_t* octets, uint32_t length) {
  auto* copy = static_cast<uint8_t*>(std::malloc(length ? length : 1));
  if (!copy) return nullptr;
  if (length) std::memcpy(copy, octets, length);
  else copy[0] = 0;
  return copy;
}

int32_t snmp_set_octets(snmpOctets* target, const uint8_t* octets, uint32_t length) {
  if (!target) return SNMP_RC_NULL_PTR;
  if (length >= 256) return SNMP_RC_INCORRECT_LENGTH;
  if (!octets && length) return SNMP_RC_NULL_PTR;
  uint8_t* copy = nullptr;
  if (length) {
    copy = static_cast<uint8_t*>(std::malloc(length + 1));
    if (!copy) return SNMP_RC_OUT_OF_MEMORY;
    std::memcpy(copy, octets, length);
    copy[length] = 0;
  }
  std::free(target->octets);
  target->octets = copy;
  target->length = length;
  return SNMP_RC_OK;
}

snmpOctets* snmp_new_octets(const uint8_t* octets, uint32_t length) {
  auto* o = static_cast<snmpOctets*>(std::calloc(1, sizeof(snmpOctets)));
  if (!o) return nullptr;
  if (snmp_set_octets(o, octets, length) != SNMP_RC_OK) {
    std::free(o);
    return nullptr;
  }
  return o;
}

void snmp_free_octets(snmpOctets* o) {
  if (!o) return;
  std::free(o->octets);
  std::free(o);
}

int32_t snmp_copy_octets(snmpOctets* target, const snmpOctets* source) {
  if (!target || !source) return SNMP_RC_NULL_PTR;
  if (source->length >= 256) return SNMP_RC_INCORRECT_LENGTH;
  if (source->length > target->length || !target->octets) {
    return snmp_set_octets(target, source->octets, source->length);
  }
  std::memset(target->octets, 0, target->length + 1);
  if (source->length) std::memcpy(target->octets, source->octets, source->length);
  target->length = source->length;
  return SNMP_RC_OK;
}

int32_t snmp_compare_octets(const snmpOctets* a, const snmpOctets* b, int ordered_by_length) {
  if (!a || !b) return SNMP_RC_NULL_PTR;
  if (ordered_by_length == 0 && a->length != b->length) return a->length < b->length ? -1 : 1;
  uint32_t common = a->length < b->length ? a->length : b->length;
  int c = common ? std::memcmp(a->octets, b->octets, common) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a->length == b->length) return 0;
  return a->length < b->length ? -1 : 1;
}

int snmp_octets_contain(const snmpOctets* text, const snmpOctets* entry) {
  if (!text || !entry || !text->octets || !entry->octets) return 0;
  return std::strstr(reinterpret_cast<const char*>(text->octets),
                     reinterpret_cast<const char*>(entry->octets)) != nullptr;
}

}  // namespace gnxhost
