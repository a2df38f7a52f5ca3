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

constexpr int32_t kWrongType = 7;
constexpr int32_t kWrongValue = 10;
constexpr int32_t kNoCreation = 11;
constexpr int32_t kInconsistentValue = 12;
constexpr int32_t kCommitFailed = 14;
constexpr int32_t kUndoFailed = 15;
constexpr int32_t kNotWritable = 17;
constexpr int32_t kNoAccess = 6;
constexpr int32_t kNone = -1;

// What a set request has written so far into snmpEnableAuthenTraps and snmpSetSerialNo.
struct PendingSet {
  int32_t traps_new = kNone;
  int32_t traps_old = kNone;
  bool traps_committed = false;
  int32_t serial_new = kNone;
  int32_t serial_old = kNone;
  SetState state = SetState::kIdle;
};
PendingSet& Pending() {
  static PendingSet pending;
  return pending;
}

// A new request clears what the previous one left behind; both groups share it.
void ResetPendingIfStale(const snmpHandlerRequest* r) {
  if (snmp_set_state_is_stale(static_cast<int32_t>(Pending().state), r)) Pending() = PendingSet{};
}

bool IntegerValue(const snmpBinding* b, int32_t* out) {
  if (!b->value || b->value->smi_type != SNMP_TYPE_INTEGER || b->value->size_in_use < 1)
    return false;
  *out = static_cast<int32_t>(snmp_words(b->value)[0]);
  return true;
}

// Undo before the commit only marks the request; after it, the old values come back.
bool UndoBeforeCommit() {
  PendingSet& p = Pending();
  if (p.state == SetState::kSet || p.state == SetState::kUndoBeforeCommit) {
    p.state = SetState::kUndoBeforeCommit;
    return true;
  }
  p.state = SetState::kUndoAfterCommit;
  return false;
}

int32_t SetSnmpObject(snmpHandlerRequest* r, uint32_t i) {
  PendingSet& p = Pending();
  snmpBinding* b = &r->bindings[i];
  uint32_t object = ScalarSetObject(kSnmp, r, i, kNoCreation);
  if (object == 0) return SNMP_RC_NOK;
  switch (r->operation) {
    case SNMP_OP_SET: {
      if (object != SNMP_ENABLE_AUTHEN_TRAPS) return FailAt(r, i, kNotWritable);
      int32_t v;
      if (!IntegerValue(b, &v)) return FailAt(r, i, kWrongType);
      if (v != 1 && v != 2) return FailAt(r, i, kWrongValue);
      p.traps_new = v;
      p.state = SetState::kSet;
      return SNMP_RC_OK;
    }
    case SNMP_OP_COMMIT: {
      if (p.traps_new == kNone) return FailAt(r, i, kCommitFailed);
      p.state = SetState::kCommit;
      if (p.traps_committed) return SNMP_RC_OK;
      if (!OfferChange(i + 1, b->oid, b->value)) return FailAt(r, i, kCommitFailed);
      p.traps_old = static_cast<int32_t>(State().values[object]);
      State().values[object] = static_cast<uint32_t>(p.traps_new);
      p.traps_committed = true;
      return SNMP_RC_OK;
    }
    case SNMP_OP_UNDO: {
      if (UndoBeforeCommit()) return SNMP_RC_OK;
      if (p.traps_new == kNone) return FailAt(r, i, kUndoFailed);
      if (p.traps_old != kNone && p.traps_old != static_cast<int32_t>(State().values[object])) {
        int32_t old = p.traps_old;
        snmpContainer* value = snmp_create_value_container(&old, 4, SNMP_TYPE_INTEGER, 0);
        bool accepted = value && OfferChange(i + 1, b->oid, value);
        snmp_free_container(value);
        if (!accepted) return FailAt(r, i, kUndoFailed);
        State().values[object] = static_cast<uint32_t>(old);
      }
      return SNMP_RC_OK;
    }
    default:
      return SNMP_RC_OK;
  }
}

int32_t SetSerialObject(snmpHandlerRequest* r, uint32_t i) {
  PendingSet& p = Pending();
  if (ScalarSetObject(kSerial, r, i, kNoAccess) == 0) return SNMP_RC_NOK;
  int32_t& current = State().serial_no;
  switch (r->operation) {
    case SNMP_OP_SET: {
      int32_t v;
      if (!IntegerValue(&r->bindings[i], &v)) return FailAt(r, i, kWrongType);
      // TestAndIncr: the writer must know the current value.
      if (!ScalarLocalSet() && v != current) return FailAt(r, i, kInconsistentValue);
      int64_t next = static_cast<int64_t>(v) + 1;
      p.serial_new = next >= 2147483647 || next < 0 ? 0 : static_cast<int32_t>(next);
      p.state = SetState::kSet;
      return SNMP_RC_OK;
    }
    case SNMP_OP_COMMIT:
      if (p.serial_new == kNone) return FailAt(r, i, kCommitFailed);
      if (p.serial_old == kNone) p.serial_old = current;
      current = p.serial_new;
      p.state = SetState::kCommit;
      return SNMP_RC_OK;
    case SNMP_OP_UNDO:
      if (UndoBeforeCommit()) return SNMP_RC_OK;
      if (p.serial_new <= 0) return FailAt(r, i, kUndoFailed);
      if (p.serial_old != kNone && p.serial_old != current) current = p.serial_old;
      return SNMP_RC_OK;
    default:
      return SNMP_RC_OK;
  }
}

int32_t Serve(const ScalarGroup& group, int32_t (*set_one)(snmpHandlerRequest*, uint32_t),
              snmpHandlerRequest* request) {
  ResetPendingIfStale(request);
  switch (request->operation) {
    case SNMP_OP_GET:
      return ScalarGroupGet(group, request);
    case SNMP_OP_GETNEXT:
      return ScalarGroupGetNext(group, request);
    case SNMP_OP_SET:
    case SNMP_OP_COMMIT:
    case SNMP_OP_UNDO:
      for (uint32_t i = 0; i < request->binding_count; ++i)
        if (set_one(request, i) != SNMP_RC_OK) return SNMP_RC_NOK;
      return SNMP_RC_OK;
    default:
      return SNMP_RC_OK;
  }
}

// The counters are read-only in every phase.
int32_t SetMpdObject(snmpHandlerRequest* r, uint32_t i) { return ScalarReadOnlySet(kMpd, r, i); }

int32_t SerialHandler(snmpHandlerRequest* r) { return Serve(kSerial, SetSerialObject, r); }
int32_t MpdHandler(snmpHandlerRequest* r) { return Serve(kMpd, SetMpdObject, r); }

int32_t Register(const ScalarGroup& group, snmpHandler handler) {
  snmpContainer* oid = snmp_create_oid_container_from_array(group.prefix, group.prefix_length);
  if (!oid) return SNMP_RC_OUT_OF_MEMORY;
  int32_t rc = snmp_register_object(0, oid, handler, 0, 0);
  snmp_free_container(oid);
  return rc;
}

}  // namespace

int32_t snmp_snmp_group_handler(snmpHandlerRequest* r) { return Serve(kSnmp, SetSnmpObject, r); }

int32_t snmp_init_snmp_group() {
  SnmpEngineLock lock(snmp_engine_mutex());
  for (uint32_t& v : State().values) v = 0;
  State().values[SNMP_ENABLE_AUTHEN_TRAPS] = kAuthenTrapsDisabled;
  return Register(kSnmp, snmp_snmp_group_handler);
}

int32_t snmp_init_set_serial_no() {
  SnmpEngineLock lock(snmp_engine_mutex());
  State().serial_no = static_cast<int32_t>(snmp_engine_now() & 0x7FFFFFFF);
  Pending() = PendingSet{};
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
void snmp_mpd_reset() {
  for (uint32_t& v : State().mpd) v = 0;
}
uint32_t snmp_mpd_value(uint32_t object) {
  return object >= 1 && object <= 3 ? State().mpd[object] : 0;
}

void snmp_reset_snmp_group_counters() {
  for (uint32_t i = 0; i < kSnmpGroupSize; ++i)
    if (i != SNMP_ENABLE_AUTHEN_TRAPS) State().values[i] = 0;
}

int32_t snmp_set_serial_no() { return State().serial_no; }

bool snmp_authen_traps_enabled() { return State().values[SNMP_ENABLE_AUTHEN_TRAPS] == 1; }

}  // namespace gnxhost
