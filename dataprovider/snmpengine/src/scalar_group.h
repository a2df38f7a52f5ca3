// Get and get-next for a group of scalar objects registered at one prefix: each object
// has one instance, object.0, and the group serves the objects its table lists.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_registry.h"

namespace gnxhost {

struct ScalarGroup {
  const uint32_t* prefix;
  uint32_t prefix_length;
  const uint32_t* objects;  // ascending
  uint32_t object_count;
  // Fills the binding's value for one object; false when out of memory.
  bool (*get)(uint32_t object, snmpBinding* binding);
};

int32_t ScalarGroupGet(const ScalarGroup& group, snmpHandlerRequest* request);
// Past the group's last object the binding becomes endOfMibView and the result is -2.
int32_t ScalarGroupGetNext(const ScalarGroup& group, snmpHandlerRequest* request);

// The request state a group keeps between the set phases of one request.
enum class SetState {
  kIdle = 0,
  kSet = 1,
  kUndoBeforeCommit = 2,
  kCommit = 3,
  kUndoAfterCommit = 4
};

// The object a set-phase binding names; 0 when it names none, with `missing` (or
// noCreation for an instance other than 0) as the request's error at this binding.
uint32_t ScalarSetObject(const ScalarGroup& group, snmpHandlerRequest* request, uint32_t index,
                         int32_t missing);
// A set-phase binding of a read-only group: noAccess or noCreation when it names nothing
// here, else notWritable, commitFailed or undoFailed by phase.
int32_t ScalarReadOnlySet(const ScalarGroup& group, snmpHandlerRequest* request, uint32_t index);
// Sets the request's error status at a binding (0-based) and returns -1.
int32_t FailAt(snmpHandlerRequest* request, uint32_t index, int32_t status);

// True while a local set runs: read-only objects are writable and the host is not asked.
bool& ScalarLocalSet();
// Offers a change to the host's remote-change callback; true when it accepts (or when a
// local set runs, or the host has no callback).
bool OfferChange(uint32_t position, const snmpContainer* oid, const snmpContainer* value);

// The handlers of the system and snmp groups, which the local set runs directly.
int32_t snmp_system_group_handler(snmpHandlerRequest* request);
int32_t snmp_snmp_group_handler(snmpHandlerRequest* request);

// Fills a binding's value, reusing its container.
bool SetBindingValue(snmpBinding* binding, const void* octets, uint32_t length, uint8_t smi_type,
                     uint8_t tc_type);

}  // namespace gnxhost
