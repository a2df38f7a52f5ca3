// The snmp group counters, snmpSetSerialNo and the snmpMPDStats counters.
#include <iterator>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_mib2.h"
#include "gnxhost/snmp_registry.h"
#include "scalar_group.h"

namespace gnxhost {
namespace {

constexpr uint32_t kSnmpGroupSize = 33;
constexpr int32_t kAuthenTrapsDisabled = 2;

struct SnmpGroupState {
  SnmpGroupState() { values[SNMP_ENABLE_AUTHEN_TRAPS] = kAuthenTrapsDisabled; }
  uint32_t values[kSnmpGroupSize] = {};
  uint32_t mpd[4] = {};
  int32_t serial_no = 0;
};
SnmpGroupState& State() {
  static SnmpGroupState state;
  return state;
}

constexpr uint32_t kSnmpPrefix[] = {1, 3, 6, 1, 2, 1, 11};
constexpr uint32_t kSnmpObjects[] = {1, 3, 4, 5, 6, 30, 31, 32};
constexpr uint32_t kSerialPrefix[] = {1, 3, 6, 1, 6, 3, 1, 1, 6};
constexpr uint32_t kSerialObjects[] = {1};
constexpr uint32_t kMpdPrefix[] = {1, 3, 6, 1, 6, 3, 11, 2, 1};
constexpr uint32_t kMpdObjects[] = {1, 2, 3};

bool GetSnmp(uint32_t object, snmpBinding* b) {
  uint32_t v = State().values[object];
  return SetBindingValue(
      b, &v, 4, object == SNMP_ENABLE_AUTHEN_TRAPS ? SNMP_TYPE_INTEGER : SNMP_TYPE_COUNTER32, 0);
}
bool GetSerial(uint32_t, snmpBinding* b) {
  int32_t v = State().serial_no;
  return SetBindingValue(b, &v, 4, SNMP_TYPE_INTEGER, 0);
}
bool GetMpd(uint32_t object, snmpBinding* b) {
  uint32_t v = State().mpd[object];
  return SetBindingValue(b, &v, 4, SNMP_TYPE_COUNTER32, 0);
}

const ScalarGroup kSnmp{kSnmpPrefix, std::size(kSnmpPrefix), kSnmpObjects, std::size(kSnmpObjects),
                        GetSnmp};
const ScalarGroup kSerial{kSerialPrefix, std::size(kSerialPrefix), kSerialObjects, 1, GetSerial};
const ScalarGroup kMpd{kMpdPrefix, std::size(kMpdPrefix), kMpdObjects, std::size(kMpdObjects),
                       GetMpd};

// Reads only: writing these objects is not served yet.
int32_t Serve(const ScalarGroup& group, snmpHandlerRequest* request) {
  switch (request->operation) {
    case SNMP_OP_GET:
      return ScalarGroupGet(group, request);
    case SNMP_OP_GETNEXT:
      return ScalarGroupGetNext(group, request);
    default:
      request->error_index = 1;
      return snmp_error_not_writable(request);
  }
}
int32_t SnmpHandler(snmpHandlerRequest* r) { return Serve(kSnmp, r); }
int32_t SerialHandler(snmpHandlerRequest* r) { return Serve(kSerial, r); }
int32_t MpdHandler(snmpHandlerRequest* r) { return Serve(kMpd, r); }

int32_t Register(const ScalarGroup& group, snmpHandler handler) {
  snmpContainer* oid = snmp_create_oid_container_from_array(group.prefix, group.prefix_length);
  if (!oid) return SNMP_RC_OUT_OF_MEMORY;
  int32_t rc = snmp_register_object(0, oid, handler, 0, 0);
  snmp_free_container(oid);
  return rc;
}

}  // namespace

int32_t snmp_init_snmp_group() {
  SnmpEngineLock lock(snmp_engine_mutex());
  for (uint32_t& v : State().values) v = 0;
  State().values[SNMP_ENABLE_AUTHEN_TRAPS] = kAuthenTrapsDisabled;
  return Register(kSnmp, SnmpHandler);
}

int32_t snmp_init_set_serial_no() {
  SnmpEngineLock lock(snmp_engine_mutex());
  State().serial_no = static_cast<int32_t>(snmp_engine_now() & 0x7FFFFFFF);
  return Register(kSerial, SerialHandler);
}

int32_t snmp_init_mpd_stats() {
  SnmpEngineLock lock(snmp_engine_mutex());
  for (uint32_t& v : State().mpd) v = 0;
  return Register(kMpd, MpdHandler);
}

void snmp_group_increment(uint32_t object) {
  if (object != SNMP_ENABLE_AUTHEN_TRAPS && object < kSnmpGroupSize) State().values[object]++;
}
uint32_t snmp_group_value(uint32_t object) {
  return object < kSnmpGroupSize ? State().values[object] : 0;
}
void snmp_mpd_increment(uint32_t object) {
  if (object >= 1 && object <= 3) State().mpd[object]++;
}
uint32_t snmp_mpd_value(uint32_t object) {
  return object >= 1 && object <= 3 ? State().mpd[object] : 0;
}

void snmp_reset_snmp_group_counters() {
  for (uint32_t i = 0; i < kSnmpGroupSize; ++i)
    if (i != SNMP_ENABLE_AUTHEN_TRAPS) State().values[i] = 0;
}

int32_t snmp_set_serial_no() { return State().serial_no; }

}  // namespace gnxhost
