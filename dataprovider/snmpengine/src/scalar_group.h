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

// Fills a binding's value, reusing its container.
bool SetBindingValue(snmpBinding* binding, const void* octets, uint32_t length, uint8_t smi_type,
                     uint8_t tc_type);

}  // namespace gnxhost
