// Inside the engine: owning handles of the engine's records, the owned text of table
// rows, and the copy of a binding into a PDU slot.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_values.h"

namespace gnxhost {

struct ContainerDeleter {
  void operator()(snmpContainer* c) const { snmp_free_container(c); }
};
using OwnedContainer = std::unique_ptr<snmpContainer, ContainerDeleter>;

struct PduDeleter {
  void operator()(snmpPdu* p) const { snmp_free_pdu(p); }
};
using OwnedPdu = std::unique_ptr<snmpPdu, PduDeleter>;

struct TrapDeleter {
  void operator()(snmpTrapPdu* p) const { snmp_free_trap_pdu(p); }
};
using OwnedTrap = std::unique_ptr<snmpTrapPdu, TrapDeleter>;

// A heap copy of a row's text with a NUL after the octets; false when out of memory.
inline bool CopyRowText(snmpOctets& target, uint32_t length, const uint8_t* octets) {
  target.length = length;
  target.octets = new (std::nothrow) uint8_t[length + 1];
  if (!target.octets) return false;
  if (length) std::memcpy(target.octets, octets, length);
  target.octets[length] = 0;
  return true;
}
inline void FreeRowText(snmpOctets& o) {
  delete[] o.octets;
  o = {};
}
// Replaces a row's text with the octets of a Set value; false when out of memory (the
// old text stays).
inline bool ReplaceRowText(snmpOctets& field, const snmpContainer* value) {
  snmpOctets fresh{};
  if (!CopyRowText(fresh, value->size_in_use, snmp_octets(value))) return false;
  FreeRowText(field);
  field = fresh;
  return true;
}

// Copies a binding's name and value into a slot, reusing its containers.
inline bool CopyBinding(snmpBinding* target, const snmpBinding* source) {
  snmpContainer* oid = snmp_copy_container(target->oid, source->oid);
  if (!oid) return false;
  target->oid = oid;
  if (!source->value) return true;
  snmpContainer* value = snmp_copy_container(target->value, source->value);
  if (!value) return false;
  target->value = value;
  return true;
}

}  // namespace gnxhost
