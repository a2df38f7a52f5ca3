// Variable-binding lists: slots grown five at a time, each owning its OID and value.
#include <cstring>
#include <new>

#include "call_trace.h"
#include "gnxhost_manager/snmp_mgr_log.h"
#include "gnxhost_manager/snmp_mgr_status.h"
#include "gnxhost_manager/snmp_mgr_values.h"

namespace gnxhost {
namespace {

// Builds, grows, copies and frees lists of OID and value containers. snmpCreateVarBinds makes the
// list record and can add a first binding through snmpAddVarBind, which turns an snmpValue into a
// container through ValueContainer and calls Resize when the array is full. Slots below count own
// their containers, and slots from count up to capacity stay zero. A finished list goes back
// through snmpFreeVarBinds, which the failure paths use too once a list may hold containers.
constexpr uint32_t kGrowth = 5;
// More bindings than any datagram can carry.
constexpr uint32_t kMaxBindings = 16384;

int32_t Log(int type, const char* text, int32_t rc) {
  plfmSnmpLogMessage(type, text);
  return rc;
}

// Replaces the slot array by one of the new capacity, zeroed beyond the old slots.
bool Resize(snmpVarBinds* list, uint32_t capacity) {
  if (capacity > kMaxBindings) return false;
  auto* slots = new (std::nothrow) snmpVarBind[capacity]();
  if (!slots) return false;
  // Only pointers move: the containers pass to the new array, and the old array is deleted without
  // freeing them.
  if (list->slots) std::memcpy(slots, list->slots, sizeof(snmpVarBind) * list->count);
  delete[] list->slots;
  list->slots = slots;
  list->capacity = capacity;
  return true;
}

snmpContainer* ValueContainer(const snmpValue& value) {
  const uint8_t tag = static_cast<uint8_t>(value.type & 0xFF);
  if (snmpValueIsByteString(value.type)) {
    return snmp_create_value_container(value.bytes, value.word, tag, SNMP_TC_NONE);
  }
  // A numeric value is handed over as raw memory, word first and low second, and size says how
  // many bytes count; a size of 4 covers word alone.
  const uint32_t words[2] = {value.word, value.low};
  return snmp_create_value_container(words, value.size, tag, SNMP_TC_NONE);
}

}  // namespace

int32_t snmpCreateVarBinds(snmpVarBinds** list, int32_t count, const char* oid,
                           const snmpValue* value) {
  CallTrace trace("snmpCreateVarBinds");
  if (!list) return Log(SNMP_LOG_ERROR, "varbinds is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (count < 0) return Log(SNMP_LOG_ERROR, "numVarbinds is not valid", SNMP_MGR_OUT_OF_RANGE);
  if (value && !oid) {
    return Log(SNMP_LOG_ERROR, "Value cannot be non-NULL when OID is NULL", SNMP_MGR_OUT_OF_RANGE);
  }
  auto* made = new (std::nothrow) snmpVarBinds{};
  if (!made) return Log(SNMP_LOG_ERROR, "Unable to get memory", SNMP_MGR_NO_MEMORY);
  // Rounds to the next multiple of five above count, so one slot or more stays spare: 2 gives 5,
  // and 5 gives 10. A count of 0 allocates nothing until the first snmpAddVarBind.
  if (count > 0 && !Resize(made, (static_cast<uint32_t>(count) / kGrowth) * kGrowth + kGrowth)) {
    delete made;
    return Log(SNMP_LOG_ERROR, "Unable to get memory", SNMP_MGR_NO_MEMORY);
  }
  if (oid && count > 0) {
    const int32_t rc = snmpAddVarBind(made, oid, value);
    if (rc != SNMP_MGR_OK) {
      snmpFreeVarBinds(made);
      return rc;
    }
  }
  *list = made;
  return SNMP_MGR_OK;
}

int32_t snmpAddVarBind(snmpVarBinds* list, const char* oid, const snmpValue* value) {
  CallTrace trace("snmpAddVarBind");
  if (!list) return Log(SNMP_LOG_ERROR, "varbinds is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (!oid) return Log(SNMP_LOG_ERROR, "oid is NULL", SNMP_MGR_MISSING_ARGUMENT);
  snmpValue null{};
  if (!value) {
    snmpValueCreateNull(&null);
    value = &null;
  }
  // Growing before the OID is made leaves the list unchanged on failure. The slot reference must
  // be taken afterwards, since Resize replaces the array.
  if (list->count == list->capacity && !Resize(list, list->capacity + kGrowth)) {
    return Log(SNMP_LOG_ERROR, "Could not reallocate more memory", SNMP_MGR_NO_MEMORY);
  }
  snmpVarBind& slot = list->slots[list->count];
  slot.oid = snmp_create_oid_container(oid);
  if (!slot.oid) {
    return Log(SNMP_LOG_ERROR, "Error in snmp_create_oid_container", SNMP_MGR_NOT_OID);
  }
  // Counted before the value is made, so that snmpFreeVarBinds also releases the OID if the value
  // fails; the binding then stays in the list without a value.
  ++list->count;
  if ((value->type & 0xFF) == 0) return SNMP_MGR_OK;
  slot.value = ValueContainer(*value);
  if (!slot.value) {
    return Log(SNMP_LOG_ERROR, "Error in snmp_create_value_container", SNMP_MGR_BAD_VALUE);
  }
  return SNMP_MGR_OK;
}

int32_t snmpCopyVarBind(snmpVarBinds** copy, const snmpVarBinds* source) {
  CallTrace trace("snmpCopyVarBind");
  if (!copy) return Log(SNMP_LOG_ERROR, "new is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (!source) return Log(SNMP_LOG_ERROR, "old is NULL", SNMP_MGR_MISSING_ARGUMENT);
  snmpVarBinds* made = nullptr;
  // Without an OID the new list has room for the source's bindings but a count of 0, so the loop
  // can fill the slots directly.
  int32_t rc = snmpCreateVarBinds(&made, static_cast<int32_t>(source->count), nullptr, nullptr);
  if (rc != SNMP_MGR_OK) return Log(SNMP_LOG_ERROR, "snmpCreateVarBinds failed", rc);
  // Containers are copied whole: a value taken through its display text would lose the
  // bytes of a binary OCTET STRING.
  for (uint32_t i = 0; i < source->count; ++i) {
    const snmpVarBind& from = source->slots[i];
    snmpVarBind& to = made->slots[i];
    to.oid = snmp_copy_container(nullptr, from.oid);
    to.value = from.value ? snmp_copy_container(nullptr, from.value) : nullptr;
    if (!to.oid || (from.value && !to.value)) {
      // Takes the failed slot into the count, so that snmpFreeVarBinds also reaches whichever of
      // its two containers was made.
      made->count = i + 1;
      snmpFreeVarBinds(made);
      return Log(SNMP_LOG_ERROR, "Unable to get memory", SNMP_MGR_NO_MEMORY);
    }
    made->count = i + 1;
  }
  *copy = made;
  return SNMP_MGR_OK;
}

int32_t snmpFreeVarBinds(snmpVarBinds* list) {
  CallTrace trace("snmpFreeVarBinds");
  if (!list) return Log(SNMP_LOG_TRACE, "varbinds is NULL", SNMP_MGR_MISSING_ARGUMENT);
  for (uint32_t i = 0; i < list->count; ++i) {
    snmp_free_container(list->slots[i].oid);
    snmp_free_container(list->slots[i].value);
  }
  delete[] list->slots;
  delete list;
  return SNMP_MGR_OK;
}

}  // namespace gnxhost
