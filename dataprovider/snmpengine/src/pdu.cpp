// PDU and trap records on the heap, and the engine's big-endian number helpers.
#include <cstdlib>
#include <cstring>

#include <qfn/bytes.h>

#include "gnxhost/snmp_message.h"

namespace gnxhost {
namespace {

void FreeBindings(snmpBinding* bindings, uint32_t capacity) {
  if (!bindings) return;
  for (uint32_t i = 0; i < capacity; ++i) {
    snmp_free_container(bindings[i].oid);
    snmp_free_container(bindings[i].value);
  }
  std::free(bindings);
}

// A counted copy into a fresh heap block (NUL after the octets); false when memory runs out.
bool CopyCounted(int32_t* length, uint8_t** octets, int32_t source_length, const uint8_t* source) {
  std::free(*octets);
  *octets = nullptr;
  *length = 0;
  if (source_length <= 0 || !source) return true;
  uint32_t n = source_length > 32 ? 32 : static_cast<uint32_t>(source_length);
  *octets = static_cast<uint8_t*>(std::malloc(n + 1));
  if (!*octets) return false;
  std::memcpy(*octets, source, n);
  (*octets)[n] = 0;
  *length = static_cast<int32_t>(n);
  return true;
}

}  // namespace

snmpPdu* snmp_alloc_pdu(int32_t version, uint32_t n) {
  if (version != SNMP_VERSION_1 && version != SNMP_VERSION_2C && version != SNMP_VERSION_3) return nullptr;
  if (n > kSnmpMaxBindings) return nullptr;
  auto* pdu = static_cast<snmpPdu*>(std::calloc(1, sizeof(snmpPdu)));
  if (!pdu) return nullptr;
  pdu->bindings = static_cast<snmpBinding*>(std::calloc(n ? n : 1, sizeof(snmpBinding)));
  if (!pdu->bindings) {
    std::free(pdu);
    return nullptr;
  }
  pdu->version = version;
  pdu->binding_count = n;
  pdu->binding_capacity = n;
  return pdu;
}

int32_t snmp_free_pdu(snmpPdu* pdu) {
  if (!pdu) return SNMP_RC_NOK;
  std::free(pdu->security_name);
  std::free(pdu->context_engine_id);
  std::free(pdu->context_name);
  std::free(pdu->community);
  std::free(pdu->address);
  FreeBindings(pdu->bindings, pdu->binding_capacity);
  std::free(pdu);
  return SNMP_RC_OK;
}

int32_t snmp_copy_pdu(snmpPdu* t, const snmpPdu* s) {
  if (!t || !s) return SNMP_RC_NULL_PTR;
  if (s->binding_count > t->binding_capacity) return SNMP_RC_NOK;
  t->version = s->version;
  t->msg_id = s->msg_id;
  t->msg_max_size = s->msg_max_size;
  t->security_model = s->security_model;
  t->security_level = s->security_level;
  if (!CopyCounted(&t->security_name_length, &t->security_name, s->security_name_length, s->security_name) ||
      !CopyCounted(&t->context_engine_id_length, &t->context_engine_id, s->context_engine_id_length,
                   s->context_engine_id) ||
      !CopyCounted(&t->context_name_length, &t->context_name, s->context_name_length, s->context_name)) {
    return SNMP_RC_OUT_OF_MEMORY;
  }
  std::free(t->community);
  t->community = nullptr;
  t->community_length = 0;
  if (s->community) {
    if (!(t->community = snmp_dup_bytes(s->community, s->community_length))) return SNMP_RC_OUT_OF_MEMORY;
    t->community_length = s->community_length;
  }
  std::free(t->address);
  t->address = nullptr;
  if (s->address) {
    t->address = static_cast<snmpTDomainAddress*>(std::malloc(sizeof(snmpTDomainAddress)));
    if (!t->address) return SNMP_RC_OUT_OF_MEMORY;
    *t->address = *s->address;
  }
  t->request_id = s->request_id;
  t->non_repeaters = s->non_repeaters;
  t->max_repetitions = s->max_repetitions;
  t->error_status = s->error_status;
  t->error_index = s->error_index;
  t->type = s->type;
  t->binding_count = 0;
  for (uint32_t i = 0; i < s->binding_count; ++i) {
    const snmpBinding& from = s->bindings[i];
    snmpBinding& to = t->bindings[i];
    if (!from.oid || !from.value) return SNMP_RC_NOK;
    snmpContainer* oid = snmp_copy_container(to.oid, from.oid);
    if (!oid) return SNMP_RC_OUT_OF_MEMORY;
    to.oid = oid;
    snmpContainer* value = snmp_copy_container(to.value, from.value);
    if (!value) return SNMP_RC_OUT_OF_MEMORY;
    to.value = value;
    to.position = from.position;
    t->binding_count++;
  }
  return SNMP_RC_OK;
}

snmpTrapPdu* snmp_alloc_trap_pdu(uint32_t n) {
  if (n > kSnmpMaxBindings) return nullptr;
  auto* trap = static_cast<snmpTrapPdu*>(std::calloc(1, sizeof(snmpTrapPdu)));
  if (!trap) return nullptr;
  trap->bindings = static_cast<snmpBinding*>(std::calloc(n ? n : 1, sizeof(snmpBinding)));
  if (!trap->bindings) {
    std::free(trap);
    return nullptr;
  }
  trap->binding_capacity = n;
  return trap;
}

int32_t snmp_free_trap_pdu(snmpTrapPdu* trap) {
  if (!trap) return SNMP_RC_NOK;
  snmp_free_container(trap->enterprise);
  FreeBindings(trap->bindings, trap->binding_capacity);
  std::free(trap);
  return SNMP_RC_OK;
}

}  // namespace gnxhost
