// The MIB-II system group: its texts, identity and up-time, the sysORTable and the set
// phases of its writable objects.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_mib2.h"
#include "gnxhost/snmp_registry.h"
#include "owned.h"
#include "scalar_group.h"

namespace gnxhost {
namespace {

constexpr uint32_t kObjects = 8;  // sysDescr .. sysORLastChange
constexpr uint32_t kSysOrTable = 9;
constexpr uint32_t kMaxText = 255;
constexpr uint32_t kMaxObjectIdLength = 128;
constexpr uint8_t kReadOnly = 3;
constexpr uint8_t kReadWrite = 4;

constexpr int32_t kGenErr = 5;
constexpr int32_t kNoAccess = 6;
constexpr int32_t kWrongType = 7;
constexpr int32_t kWrongLength = 8;
constexpr int32_t kWrongValue = 10;
constexpr int32_t kNoCreation = 11;
constexpr int32_t kResourceUnavailable = 13;
constexpr int32_t kCommitFailed = 14;
constexpr int32_t kUndoFailed = 15;
constexpr int32_t kNotWritable = 17;

using Value = OwnedContainer;

struct SysOrEntry {
  std::string oid;
  std::string descr;
  uint32_t up_time;
};

struct SystemState {
  int64_t start_time = snmp_engine_now();
  Value current[kObjects + 1];  // by object number; sysUpTime's holds only its type
  Value pending[kObjects + 1];
  Value old[kObjects + 1];
  bool committed[kObjects + 1] = {};
  SetState state = SetState::kIdle;
  std::string object_id;  // sysObjectID as text, the default enterprise of notifications
  std::vector<std::unique_ptr<SysOrEntry>> sysor{1};  // slot 0 never holds an entry
};

Value Text(const char* text) {
  return Value(snmp_create_value_container(text, static_cast<uint32_t>(std::strlen(text)),
                                           SNMP_TYPE_OCTET_STRING, SNMP_TC_DISPLAY_STRING));
}
Value Number(uint32_t v, uint8_t type) {
  return Value(snmp_create_value_container(&v, 4, type, 0));
}

void RefreshObjectId(SystemState& s) {
  char* text = s.current[2] ? snmp_oid_to_string(s.current[2].get()) : nullptr;
  s.object_id = text ? text : "";
  snmp_free_text(text);
}

void Initialise(SystemState& s) {
  s.current[1] = Text(kSnmpSysDescr);
  s.current[2] = Value(snmp_create_value_container(kSnmpSysObjectId, 0, SNMP_TYPE_OID, 0));
  s.current[3] = Number(0, SNMP_TYPE_TIMETICKS);
  s.current[4] = Text(kSnmpUnspecified);
  s.current[5] = Text(kSnmpUnspecified);
  s.current[6] = Text(kSnmpUnspecified);
  s.current[7] = Number(0, SNMP_TYPE_INTEGER);
  s.current[8] = Number(0, SNMP_TYPE_TIMETICKS);
  for (uint32_t i = 1; i <= kObjects; ++i)
    if (s.current[i]) s.current[i]->access = i >= 4 && i <= 6 ? kReadWrite : kReadOnly;
  RefreshObjectId(s);
}

SystemState& System() {
  static SystemState* state = [] {
    auto* s = new SystemState;
    Initialise(*s);
    return s;
  }();
  return *state;
}

constexpr uint32_t kSystemPrefix[] = {1, 3, 6, 1, 2, 1, 1};
constexpr uint32_t kPrefixLength = std::size(kSystemPrefix);

// Every instance of the group in order: object.0 for 1 to 8, then sysORTable by column
// and slot.
std::vector<std::vector<uint32_t>> Instances() {
  std::vector<std::vector<uint32_t>> out;
  for (uint32_t object = 1; object <= kObjects; ++object) out.push_back({object, 0});
  const auto& sysor = System().sysor;
  for (uint32_t column = 2; column <= 4; ++column)
    for (uint32_t slot = 1; slot < sysor.size(); ++slot)
      if (sysor[slot]) out.push_back({kSysOrTable, 1, column, slot});
  return out;
}

bool GetScalar(uint32_t object, snmpBinding* b) {
  SystemState& s = System();
  if (object == 3) {
    uint32_t ticks = snmp_sys_uptime();
    return SetBindingValue(b, &ticks, 4, SNMP_TYPE_TIMETICKS, 0);
  }
  snmpContainer* copy =
      s.current[object] ? snmp_copy_container(b->value, s.current[object].get()) : nullptr;
  if (!copy) return false;
  b->value = copy;
  return true;
}

bool GetSysOr(const SysOrEntry& e, uint32_t column, snmpBinding* b) {
  switch (column) {
    case 2:
      return SetBindingValue(b, e.oid.c_str(), 0, SNMP_TYPE_OID, 0);
    case 3:
      return SetBindingValue(b, e.descr.data(), static_cast<uint32_t>(e.descr.size()),
                             SNMP_TYPE_OCTET_STRING, SNMP_TC_DISPLAY_STRING);
    default:
      return SetBindingValue(b, &e.up_time, 4, SNMP_TYPE_TIMETICKS, 0);
  }
}

// Fills the value of one instance (the suffix after the prefix); 0, or a negative code:
// -2 no such object, -3 no such instance, -4 out of memory.
int32_t GetInstance(const uint32_t* suffix, uint32_t n, snmpBinding* b) {
  uint32_t object = n > 0 ? suffix[0] : 0;
  if (object >= 1 && object <= kObjects) {
    if (n != 2 || suffix[1] != 0) return -3;
    return GetScalar(object, b) ? 0 : -4;
  }
  if (object != kSysOrTable || n < 3 || suffix[1] != 1 || suffix[2] < 2 || suffix[2] > 4) return -2;
  const auto& sysor = System().sysor;
  if (n != 4 || suffix[3] == 0 || suffix[3] >= sysor.size() || !sysor[suffix[3]]) return -3;
  return GetSysOr(*sysor[suffix[3]], suffix[2], b) ? 0 : -4;
}

int32_t Get(snmpHandlerRequest* r) {
  for (uint32_t i = 0; i < r->binding_count; ++i) {
    snmpBinding* b = &r->bindings[i];
    const uint32_t* words = snmp_words(b->oid);
    uint32_t n = b->oid->size_in_use > kPrefixLength ? b->oid->size_in_use - kPrefixLength : 0;
    int32_t rc = GetInstance(words + kPrefixLength, n, b);
    if (rc == -2)
      rc = snmp_no_such_object(r, b, kGenErr);
    else if (rc == -3)
      rc = snmp_no_such_instance(r, b, kGenErr);
    else if (rc == -4)
      return FailAt(r, i, kGenErr);
    if (rc != SNMP_RC_OK) return rc;
  }
  return SNMP_RC_OK;
}

int32_t GetNext(snmpHandlerRequest* r) {
  for (uint32_t i = 0; i < r->binding_count; ++i) {
    snmpBinding* b = &r->bindings[i];
    const uint32_t* words = snmp_words(b->oid);
    std::vector<uint32_t> requested(words, words + b->oid->size_in_use);
    std::vector<uint32_t> next;
    for (const auto& suffix : Instances()) {
      std::vector<uint32_t> full(kSystemPrefix, kSystemPrefix + kPrefixLength);
      full.insert(full.end(), suffix.begin(), suffix.end());
      if (requested < full) {
        next = std::move(full);
        break;
      }
    }
    if (next.empty()) {
      snmp_end_of_mib_view(b);
      return SNMP_RC_NOT_FOUND;
    }
    snmpContainer* oid =
        snmp_oid_set_array(b->oid, next.data(), static_cast<uint32_t>(next.size()));
    if (!oid) return FailAt(r, i, kGenErr);
    b->oid = oid;
    if (GetInstance(next.data() + kPrefixLength, static_cast<uint32_t>(next.size() - kPrefixLength),
                    b) != 0)
      return FailAt(r, i, kGenErr);
  }
  return SNMP_RC_OK;
}

// The checks of a new value for one object: 0 or the error status.
int32_t CheckValue(uint32_t object, const snmpContainer* current, const snmpContainer* v) {
  if (!ScalarLocalSet() && current->access < kReadWrite) return kNotWritable;
  if (v->smi_type != current->smi_type) return kWrongType;
  switch (object) {
    case 1:
    case 4:
    case 5:
    case 6:
      if (v->size_in_use > kMaxText) return kWrongLength;
      return snmp_is_display_string(snmp_octets(v), v->size_in_use) ? 0 : kWrongValue;
    case 2: {
      if (v->size_in_use > kMaxObjectIdLength) return kWrongLength;
      const uint32_t* w = snmp_words(v);
      if (v->size_in_use < 1 || (w[0] != 1 && w[0] != 2)) return kWrongValue;
      return w[0] == 1 && v->size_in_use > 1 && w[1] >= 40 ? kWrongValue : 0;
    }
    case 7:
      return static_cast<int32_t>(snmp_words(v)[0]) >= 0 && snmp_words(v)[0] < 128 ? 0
                                                                                   : kWrongValue;
    default:
      return kGenErr;  // sysUpTime and sysORLastChange
  }
}

int32_t SetOne(snmpHandlerRequest* r, uint32_t i) {
  SystemState& s = System();
  snmpBinding* b = &r->bindings[i];
  const uint32_t* words = snmp_words(b->oid);
  uint32_t size = b->oid->size_in_use;
  uint32_t object = size > kPrefixLength ? words[kPrefixLength] : 0;
  if (object == kSysOrTable) return FailAt(r, i, kNotWritable);
  if (object < 1 || object > kObjects) return FailAt(r, i, kNoAccess);
  if (size != kPrefixLength + 2 || words[kPrefixLength + 1] != 0) return FailAt(r, i, kNoCreation);
  switch (r->operation) {
    case SNMP_OP_SET: {
      if (!b->value) return FailAt(r, i, kWrongType);
      if (int32_t status = CheckValue(object, s.current[object].get(), b->value))
        return FailAt(r, i, status);
      snmpContainer* copy = snmp_copy_container(nullptr, b->value);
      if (!copy) return FailAt(r, i, kResourceUnavailable);
      s.pending[object].reset(copy);
      s.committed[object] = false;
      s.state = SetState::kSet;
      return SNMP_RC_OK;
    }
    case SNMP_OP_COMMIT: {
      if (!s.pending[object]) return FailAt(r, i, kCommitFailed);
      s.state = SetState::kCommit;
      if (s.committed[object]) return SNMP_RC_OK;
      if (!OfferChange(i + 1, b->oid, s.pending[object].get())) return FailAt(r, i, kCommitFailed);
      uint8_t access = s.current[object]->access;
      s.old[object] = std::move(s.current[object]);
      s.current[object] = std::move(s.pending[object]);
      s.current[object]->access = access;
      s.committed[object] = true;
      RefreshObjectId(s);
      return SNMP_RC_OK;
    }
    case SNMP_OP_UNDO: {
      if (s.state == SetState::kSet || s.state == SetState::kUndoBeforeCommit) {
        s.state = SetState::kUndoBeforeCommit;
        return SNMP_RC_OK;
      }
      s.state = SetState::kUndoAfterCommit;
      if (!s.committed[object]) return s.pending[object] ? SNMP_RC_OK : FailAt(r, i, kUndoFailed);
      if (s.old[object]) {
        if (!OfferChange(i + 1, b->oid, s.old[object].get())) return FailAt(r, i, kUndoFailed);
        s.current[object] = std::move(s.old[object]);
        s.committed[object] = false;
        RefreshObjectId(s);
      }
      return SNMP_RC_OK;
    }
    default:
      return SNMP_RC_OK;
  }
}

void ResetPending(SystemState& s) {
  for (uint32_t i = 0; i <= kObjects; ++i) {
    s.pending[i].reset();
    s.old[i].reset();
    s.committed[i] = false;
  }
  s.state = SetState::kIdle;
}

}  // namespace

int32_t snmp_system_group_handler(snmpHandlerRequest* request) {
  SystemState& s = System();
  if (snmp_set_state_is_stale(static_cast<int32_t>(s.state), request)) ResetPending(s);
  switch (request->operation) {
    case SNMP_OP_GET:
      return Get(request);
    case SNMP_OP_GETNEXT:
      return GetNext(request);
    case SNMP_OP_SET:
    case SNMP_OP_COMMIT:
    case SNMP_OP_UNDO:
      for (uint32_t i = 0; i < request->binding_count; ++i)
        if (SetOne(request, i) != SNMP_RC_OK) return SNMP_RC_NOK;
      return SNMP_RC_OK;
    default:
      return SNMP_RC_OK;
  }
}

int32_t snmp_init_system_group() {
  SnmpEngineLock lock(snmp_engine_mutex());
  SystemState& s = System();
  ResetPending(s);
  s.start_time = snmp_engine_now();
  Initialise(s);
  snmpContainer* oid = snmp_create_oid_container_from_array(kSystemPrefix, kPrefixLength);
  if (!oid) return SNMP_RC_OUT_OF_MEMORY;
  int32_t rc = snmp_register_object(0, oid, snmp_system_group_handler, 0, 0);
  snmp_free_container(oid);
  return rc;
}

uint32_t snmp_sys_uptime() {
  int64_t seconds = snmp_engine_now() - System().start_time;
  if (seconds < 0) seconds = 0;
  return static_cast<uint32_t>(seconds * 100);
}

const char* snmp_sys_object_id() { return System().object_id.c_str(); }

int32_t snmp_add_sysor_entry(const char* oid_text, const char* description) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!oid_text || snmp_oid_string_count(oid_text, 1) == 0) return SNMP_RC_INVALID_OID;
  auto& slots = System().sysor;
  for (const auto& e : slots)
    if (e && e->oid == oid_text) return SNMP_RC_DUPLICATE;
  const char* descr = description ? description : "";
  if (!snmp_is_display_string(reinterpret_cast<const uint8_t*>(descr),
                              static_cast<uint32_t>(std::strlen(descr))))
    return SNMP_RC_INVALID_ASCII_NVT;
  size_t slot = 1;
  while (slot < slots.size() && slots[slot]) ++slot;
  // The table grows one slot at a time up to ten entries, ten slots at a time after.
  if (slot == slots.size()) slots.resize(slots.size() + (slot <= 10 ? 1 : 10));
  uint32_t now = snmp_sys_uptime();
  slots[slot] = std::make_unique<SysOrEntry>(SysOrEntry{oid_text, descr, now});
  System().current[8] = Number(now, SNMP_TYPE_TIMETICKS);
  if (System().current[8]) System().current[8]->access = kReadOnly;
  return SNMP_RC_OK;
}

int32_t snmp_remove_sysor_entry(const char* oid_text) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!oid_text) return SNMP_RC_NOT_FOUND;
  for (auto& e : System().sysor) {
    if (e && e->oid == oid_text) {
      e.reset();
      System().current[8] = Number(snmp_sys_uptime(), SNMP_TYPE_TIMETICKS);
      if (System().current[8]) System().current[8]->access = kReadOnly;
      return SNMP_RC_OK;
    }
  }
  return SNMP_RC_NOT_FOUND;
}

}  // namespace gnxhost
