#include "scalar_group.h"

#include <vector>

#include "gnxhost/snmp_host.h"

namespace gnxhost {
namespace {

bool Serves(const ScalarGroup& group, uint32_t object) {
  for (uint32_t i = 0; i < group.object_count; ++i)
    if (group.objects[i] == object) return true;
  return false;
}

// The first object at or above the given number; 0 when none.
uint32_t FirstFrom(const ScalarGroup& group, uint32_t object) {
  for (uint32_t i = 0; i < group.object_count; ++i)
    if (group.objects[i] >= object) return group.objects[i];
  return 0;
}

}  // namespace

uint32_t ScalarSetObject(const ScalarGroup& group, snmpHandlerRequest* request, uint32_t index,
                         int32_t missing) {
  const uint32_t n = group.prefix_length;
  const snmpContainer* oid = request->bindings[index].oid;
  uint32_t object = oid->size_in_use > n ? snmp_words(oid)[n] : 0;
  if (!Serves(group, object)) {
    FailAt(request, index, missing);
    return 0;
  }
  if (oid->size_in_use != n + 2 || snmp_words(oid)[n + 1] != 0) {
    FailAt(request, index, 11);  // noCreation
    return 0;
  }
  return object;
}

int32_t ScalarReadOnlySet(const ScalarGroup& group, snmpHandlerRequest* request, uint32_t index) {
  constexpr int32_t kNoAccess = 6;
  constexpr int32_t kCommitFailed = 14;
  constexpr int32_t kUndoFailed = 15;
  constexpr int32_t kNotWritable = 17;
  if (ScalarSetObject(group, request, index, kNoAccess) == 0) return SNMP_RC_NOK;
  switch (request->operation) {
    case SNMP_OP_SET:
      return FailAt(request, index, kNotWritable);
    case SNMP_OP_COMMIT:
      return FailAt(request, index, kCommitFailed);
    default:
      return FailAt(request, index, kUndoFailed);
  }
}

int32_t FailAt(snmpHandlerRequest* request, uint32_t index, int32_t status) {
  request->error_status = status;
  request->error_index = static_cast<int32_t>(index + 1);
  return SNMP_RC_NOK;
}

bool& ScalarLocalSet() {
  static bool local = false;
  return local;
}

bool OfferChange(uint32_t position, const snmpContainer* oid, const snmpContainer* value) {
  if (ScalarLocalSet()) return true;
  auto callback = snmp_host().remote_snmp_config_set;
  if (!callback) return true;
  snmpConfigChange change{position, oid, value};
  return callback(&change) == 0;
}

bool SetBindingValue(snmpBinding* binding, const void* octets, uint32_t length, uint8_t smi_type,
                     uint8_t tc_type) {
  snmpContainer* v =
      binding->value ? snmp_set_value_container(binding->value, octets, length, smi_type, tc_type)
                     : snmp_create_value_container(octets, length, smi_type, tc_type);
  if (!v) return false;
  binding->value = v;
  return true;
}

int32_t ScalarGroupGet(const ScalarGroup& group, snmpHandlerRequest* request) {
  const uint32_t n = group.prefix_length;
  for (uint32_t i = 0; i < request->binding_count; ++i) {
    snmpBinding* b = &request->bindings[i];
    const snmpContainer* oid = b->oid;
    uint32_t object = oid->size_in_use > n ? snmp_words(oid)[n] : 0;
    int32_t rc = SNMP_RC_OK;
    if (!Serves(group, object)) {
      rc = snmp_no_such_object(request, b, 5);
    } else if (oid->size_in_use != n + 2 || snmp_words(oid)[n + 1] != 0) {
      rc = snmp_no_such_instance(request, b, 5);
    } else if (!group.get(object, b)) {
      request->error_index = static_cast<int32_t>(i + 1);
      return snmp_error_gen_err(request);
    }
    if (rc != SNMP_RC_OK) return rc;
  }
  return SNMP_RC_OK;
}

int32_t ScalarGroupGetNext(const ScalarGroup& group, snmpHandlerRequest* request) {
  const uint32_t n = group.prefix_length;
  for (uint32_t i = 0; i < request->binding_count; ++i) {
    snmpBinding* b = &request->bindings[i];
    uint32_t had = b->oid->size_in_use;
    uint32_t object = had > n ? snmp_words(b->oid)[n] : 0;
    // At or below object.0 the next instance is the following object's.
    if (had > n + 1)
      object = object == UINT32_MAX ? 0 : FirstFrom(group, object + 1);
    else
      object = FirstFrom(group, object);
    if (object == 0) {
      snmp_end_of_mib_view(b);
      return SNMP_RC_NOT_FOUND;
    }
    std::vector<uint32_t> next(group.prefix, group.prefix + n);
    next.push_back(object);
    next.push_back(0);
    snmpContainer* oid = snmp_oid_set_array(b->oid, next.data(), n + 2);
    if (!oid) {
      request->error_index = static_cast<int32_t>(i + 1);
      return snmp_error_gen_err(request);
    }
    b->oid = oid;
    if (!group.get(object, b)) {
      request->error_index = static_cast<int32_t>(i + 1);
      return snmp_error_gen_err(request);
    }
  }
  return SNMP_RC_OK;
}

}  // namespace gnxhost
