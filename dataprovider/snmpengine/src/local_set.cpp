// Sets of the system and snmp groups made from inside the process.
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_mib2.h"
#include "scalar_group.h"

namespace gnxhost {
namespace {

constexpr uint32_t kMib2[] = {1, 3, 6, 1, 2, 1};
constexpr uint32_t kMib2Length = 6;

// The engine code a set's error status stands for.
int32_t ResultOf(int32_t status) {
  switch (status) {
    case 0:
      return SNMP_RC_OK;
    case 2:
    case 6:
    case 11:
    case 17:
      return SNMP_RC_NOT_FOUND;
    case 8:
    case 9:
    case 10:
    case 12:
      return SNMP_RC_INVALID_VALUE;
    default:
      return SNMP_RC_NOK;
  }
}

}  // namespace

int32_t snmp_local_set(const snmpBinding* binding) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!binding || !binding->oid || binding->oid->size_in_use <= kMib2Length)
    return SNMP_RC_NOT_FOUND;
  const uint32_t* words = snmp_words(binding->oid);
  for (uint32_t i = 0; i < kMib2Length; ++i)
    if (words[i] != kMib2[i]) return SNMP_RC_NOT_FOUND;
  snmpHandler handler = nullptr;
  switch (words[kMib2Length]) {
    case 1:
      handler = snmp_system_group_handler;
      break;
    case 11:
      handler = snmp_snmp_group_handler;
      break;
    default:
      return SNMP_RC_NOT_FOUND;
  }
  snmpBinding copy = *binding;
  snmpHandlerRequest request{0, SNMP_OP_SET, 0, 0, 1, &copy};
  ScalarLocalSet() = true;
  if (handler(&request) == SNMP_RC_OK) {
    request.operation = SNMP_OP_COMMIT;
    handler(&request);
  }
  ScalarLocalSet() = false;
  return ResultOf(request.error_status);
}

}  // namespace gnxhost
