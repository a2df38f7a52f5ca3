// The usmStats counters "1.3.6.1.6.3.15.1.1" as read-only scalars, and the registration
// of the user-based security objects for hosts that act as an agent.
#include <iterator>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_usm.h"
#include "owned.h"
#include "scalar_group.h"

namespace gnxhost {
namespace {

// Serves the six counters kept by snmp_usm_count as read-only scalars. Reads and walks go through
// the shared ScalarGroup helpers, which fetch each value through GetStat. snmp_usm_init_mib
// registers the counters first and the user table after them.
constexpr uint32_t kStatsPrefix[] = {1, 3, 6, 1, 6, 3, 15, 1, 1};
constexpr uint32_t kStatsObjects[] = {1, 2, 3, 4, 5, 6};

bool GetStat(uint32_t object, snmpBinding* b) {
  uint32_t v = snmp_usm_stat(object);
  return SetBindingValue(b, &v, 4, SNMP_TYPE_COUNTER32, 0);
}

const ScalarGroup kStats{kStatsPrefix, std::size(kStatsPrefix), kStatsObjects,
                         std::size(kStatsObjects), GetStat};

}  // namespace

int32_t snmp_usm_stats_handler(snmpHandlerRequest* r) {
  switch (r->operation) {
    case SNMP_OP_GET:
      return ScalarGroupGet(kStats, r);
    case SNMP_OP_GETNEXT:
      return ScalarGroupGetNext(kStats, r);
    case SNMP_OP_SET:
    case SNMP_OP_COMMIT:
    case SNMP_OP_UNDO:
      for (uint32_t i = 0; i < r->binding_count; ++i)
        if (ScalarReadOnlySet(kStats, r, i) != SNMP_RC_OK) return SNMP_RC_NOK;
      return SNMP_RC_OK;
    default:
      return SNMP_RC_OK;
  }
}

int32_t snmp_usm_register_stats() {
  // Registering starts the counters from zero, so a second registration drops what was counted
  // before.
  snmp_usm_reset_stats();
  OwnedContainer oid(snmp_create_oid_container_from_array(kStatsPrefix, std::size(kStatsPrefix)));
  if (!oid) return SNMP_RC_OUT_OF_MEMORY;
  return snmp_register_object(0, oid.get(), snmp_usm_stats_handler, 0, 0);
}

int32_t snmp_usm_init_mib() {
  // The user table is registered even if the counters failed. Its error takes precedence;
  // otherwise the counters' result is returned.
  int32_t stats = snmp_usm_register_stats();
  int32_t users = snmp_usm_register_user_table();
  return users != SNMP_RC_OK ? users : stats;
}

}  // namespace gnxhost
