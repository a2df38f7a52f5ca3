// The MIB-II system group: its texts, identity and up-time.
#include <cstring>
#include <iterator>
#include <string>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_mib2.h"
#include "gnxhost/snmp_registry.h"
#include "scalar_group.h"

namespace gnxhost {
namespace {

struct SystemState {
  int64_t start_time = snmp_engine_now();
  std::string descr = kSnmpSysDescr;
  std::string object_id = kSnmpSysObjectId;
  std::string contact = kSnmpUnspecified;
  std::string name = kSnmpUnspecified;
  std::string location = kSnmpUnspecified;
  int32_t services = 0;
  uint32_t or_last_change = 0;
};
SystemState& System() {
  static SystemState state;
  return state;
}

constexpr uint32_t kSystemPrefix[] = {1, 3, 6, 1, 2, 1, 1};
// sysORTable (object 9) holds no entries: nothing in the engine adds any.
constexpr uint32_t kSystemObjects[] = {1, 2, 3, 4, 5, 6, 7, 8};

bool Text(snmpBinding* b, const std::string& text) {
  return SetBindingValue(b, text.data(), static_cast<uint32_t>(text.size()), SNMP_TYPE_OCTET_STRING,
                         SNMP_TC_DISPLAY_STRING);
}

bool GetSystem(uint32_t object, snmpBinding* b) {
  SystemState& s = System();
  switch (object) {
    case 1:
      return Text(b, s.descr);
    case 2:
      return SetBindingValue(b, s.object_id.c_str(), 0, SNMP_TYPE_OID, 0);
    case 3: {
      uint32_t ticks = snmp_sys_uptime();
      return SetBindingValue(b, &ticks, 4, SNMP_TYPE_TIMETICKS, 0);
    }
    case 4:
      return Text(b, s.contact);
    case 5:
      return Text(b, s.name);
    case 6:
      return Text(b, s.location);
    case 7:
      return SetBindingValue(b, &s.services, 4, SNMP_TYPE_INTEGER, 0);
    case 8:
      return SetBindingValue(b, &s.or_last_change, 4, SNMP_TYPE_TIMETICKS, 0);
    default:
      return false;
  }
}

const ScalarGroup kSystem{kSystemPrefix, std::size(kSystemPrefix), kSystemObjects,
                          std::size(kSystemObjects), GetSystem};

// Reads only: writing the system group is not served yet.
int32_t SystemHandler(snmpHandlerRequest* request) {
  switch (request->operation) {
    case SNMP_OP_GET:
      return ScalarGroupGet(kSystem, request);
    case SNMP_OP_GETNEXT:
      return ScalarGroupGetNext(kSystem, request);
    default:
      request->error_index = 1;
      return snmp_error_not_writable(request);
  }
}

}  // namespace

int32_t snmp_init_system_group() {
  SnmpEngineLock lock(snmp_engine_mutex());
  System() = SystemState{};
  snmpContainer* oid =
      snmp_create_oid_container_from_array(kSystemPrefix, std::size(kSystemPrefix));
  if (!oid) return SNMP_RC_OUT_OF_MEMORY;
  int32_t rc = snmp_register_object(0, oid, SystemHandler, 0, 0);
  snmp_free_container(oid);
  return rc;
}

uint32_t snmp_sys_uptime() {
  int64_t seconds = snmp_engine_now() - System().start_time;
  if (seconds < 0) seconds = 0;
  return static_cast<uint32_t>(seconds * 100);
}

const char* snmp_sys_object_id() { return System().object_id.c_str(); }

}  // namespace gnxhost
