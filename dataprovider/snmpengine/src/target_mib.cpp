// The target tables as managed objects: snmpTargetSpinLock, snmpTargetAddrTable,
// snmpTargetParamsTable and the two context counters under "1.3.6.1.6.3.12.1", so that
// managers can set up where notifications go and with which security.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config_handler.h"
#include "config_table.h"
#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_targets.h"
#include "owned.h"
#include "scalar_group.h"
#include "target_rows.h"

namespace gnxhost {
namespace {

constexpr uint32_t kPrefix[] = {1, 3, 6, 1, 6, 3, 12, 1};
constexpr uint32_t kPrefixLength = 8;
constexpr uint8_t kTcAdminString = 35;
constexpr uint8_t kTcTDomain = 26, kTcTAddress = 19, kTcTagList = 39;
constexpr uint8_t kTcMPModel = 33, kTcSecurityModel = 36, kTcSecurityLevel = 37;
constexpr uint32_t kDomainIpx = 5;
const char kUdpDomainText[] = "1.3.6.1.6.1.1";
const char kIpxDomainText[] = "1.3.6.1.6.1.5";

void EncodeImplied(const snmpOctets& o, std::vector<uint32_t>* out) {
  for (uint32_t i = 0; i < o.length; ++i) out->push_back(o.octets[i]);
}
bool Number(snmpBinding* b, uint32_t v, uint8_t tc) {
  return SetBindingValue(b, &v, 4, SNMP_TYPE_INTEGER, tc);
}
bool Text(snmpBinding* b, const snmpOctets& o, uint8_t tc) {
  return SetBindingValue(b, o.octets, o.length, SNMP_TYPE_OCTET_STRING, tc);
}

// The flag marks both target tables share; the aging mark and completeness differ.
template <typename Row>
struct TargetRowState {
  static constexpr uint8_t kCreated = kRowCreated;
  static constexpr uint8_t kEsetDone = kRowEsetDone;
  static constexpr uint8_t kCommitDone = kRowCommitDone;
  static constexpr uint8_t kUndoDone = kRowUndoDone;
  static constexpr uint8_t kPhaseMarks = kRowCreated | kRowEsetDone | kRowCommitDone | kRowUndoDone;
  static constexpr uint8_t kAgingMark = 128;
  static constexpr IndexPart kIndex[] = {{IndexPart::kImplied, 1}};
  static constexpr uint32_t kIndexParts = 1;
  static constexpr bool kIgnoresTrailing = false;
  static uint8_t& Flags(Row& r) { return r.row_flags; }
  static int32_t& Status(Row& r) { return r.row_status; }
  static uint8_t& Requested(Row& r) { return r.requested_status; }
  static void Encode(const Row& r, std::vector<uint32_t>* out) { EncodeImplied(r.name, out); }
  static bool IndexComplete(const std::vector<uint32_t>& index) { return !index.empty(); }
  static bool Remove(Row* r) { return RemoveTargetRow(r); }
};

// --- snmpTargetAddrTable ----------------------------------------------------------------

struct AddrTraits : TargetRowState<snmpTargetAddr> {
  using Row = snmpTargetAddr;
  using Owned = OwnedAddr;
  static constexpr uint32_t kStorageColumn = 8;
  static constexpr uint32_t kStatusColumn = 9;
  static uint8_t& AgingFlags(Row& r) { return r.row_flags; }
  static bool Complete(const Row& r) { return (r.row_flags & kAddrComplete) == kAddrComplete; }
  static std::vector<Row*> Rows() { return TargetAddrRows(); }
  static Owned Clone(const Row& r) { return CloneTargetRow(r); }
  static int32_t Insert(Owned r) { return InsertTargetRow(std::move(r)); }
  static Row* CreateRow(const std::vector<uint32_t>& index) {
    std::vector<uint8_t> name(index.begin(), index.end());
    snmpTDomainAddress none{};
    snmpTargetAddrConfig c{
        static_cast<uint32_t>(name.size()), name.data(), &none, 1500, 3, 0, nullptr, 0, nullptr,
        SNMP_STORAGE_NON_VOLATILE,          0,           484};
    if (snmp_taddr_add(&c) != SNMP_RC_OK) return nullptr;
    Row* row = snmp_taddr_lookup(c.name_length, name.data());
    if (row) row->row_flags = 0;
    return row;
  }
  static uint8_t ColumnType(uint32_t column) {
    if (column == 2) return SNMP_TYPE_OID;
    return column == 3 || column == 6 || column == 7 ? SNMP_TYPE_OCTET_STRING : SNMP_TYPE_INTEGER;
  }
  static bool Get(const Row& r, uint32_t column, snmpBinding* b) {
    switch (column) {
      case 2: {
        const char* text = r.address.domain == SNMP_TDOMAIN_UDP ? kUdpDomainText
                           : r.address.domain == kDomainIpx     ? kIpxDomainText
                                                                : "0.0";
        return SetBindingValue(b, text, 0, SNMP_TYPE_OID, kTcTDomain);
      }
      case 3: {
        if (r.address.domain != SNMP_TDOMAIN_UDP)
          return SetBindingValue(b, "", 0, SNMP_TYPE_OCTET_STRING, kTcTAddress);
        uint8_t octets[6];
        std::memcpy(octets, r.address.address.address, 4);
        octets[4] = static_cast<uint8_t>(r.address.port >> 8);
        octets[5] = static_cast<uint8_t>(r.address.port);
        return SetBindingValue(b, octets, 6, SNMP_TYPE_OCTET_STRING, kTcTAddress);
      }
      case 4:
        return Number(b, r.timeout, SNMP_TC_TIME_INTERVAL);
      case 5:
        return Number(b, r.retry_count, 0);
      case 6:
        return Text(b, r.tag_list, kTcTagList);
      case 7:
        return Text(b, r.params, kTcAdminString);
      case 8:
        return Number(b, r.storage_type, SNMP_TC_STORAGE_TYPE);
      default:
        return Number(b, static_cast<uint32_t>(r.row_status), SNMP_TC_ROW_STATUS);
    }
  }
  static int32_t SetColumn(Row& r, uint32_t column, const snmpContainer* v, snmpHandlerRequest* q) {
    int32_t n = 0;
    IntegerValue(v, &n);
    switch (column) {
      case 2: {
        char* text = snmp_oid_to_string(v);
        std::string domain = text ? text : "";
        snmp_free_text(text);
        uint32_t number = domain == kUdpDomainText   ? SNMP_TDOMAIN_UDP
                          : domain == kIpxDomainText ? kDomainIpx
                                                     : 0;
        if (!number) return RequestFails(q, 10);
        if (r.row_status == kStatusActive) return RequestFails(q, 12);
        r.address.domain = number;
        r.row_flags |= 16;
        return SNMP_RC_OK;
      }
      case 3: {
        uint32_t length = v->size_in_use;
        if (length > 28) return RequestFails(q, 10);
        if (r.row_status == kStatusActive) return RequestFails(q, 12);
        if (length != 6 && length != 12) return RequestFails(q, 8);
        if (length == 6) {
          const uint8_t* o = snmp_octets(v);
          r.address.address = {};
          r.address.address.family = SNMP_FAMILY_IPV4;
          std::memcpy(r.address.address.address, o, 4);
          r.address.port = static_cast<uint16_t>(o[4] << 8 | o[5]);
        }
        r.taddress_length = length;
        r.row_flags |= 32;
        return SNMP_RC_OK;
      }
      case 4:
        r.timeout = static_cast<uint32_t>(n);
        return SNMP_RC_OK;
      case 5:
        if (n < 0 || n > 255) return RequestFails(q, 10);
        r.retry_count = static_cast<uint32_t>(n);
        return SNMP_RC_OK;
      case 6:
        if (v->size_in_use > 255) return RequestFails(q, 8);
        return ReplaceRowText(r.tag_list, v) ? SNMP_RC_OK : RequestFails(q, 13);
      default:  // 7, snmpTargetAddrParams
        if (v->size_in_use > kMaxIndexString) return RequestFails(q, 8);
        if (!ReplaceRowText(r.params, v)) return RequestFails(q, 13);
        r.row_flags |= 64;
        return SNMP_RC_OK;
    }
  }
  static int32_t Report(const Row& r, uint32_t phase) {
    snmpTargetAddrConfig c{r.name.length,   r.name.octets,     &r.address,        r.timeout,
                           r.retry_count,   r.tag_list.length, r.tag_list.octets, r.params.length,
                           r.params.octets, r.storage_type,    r.row_status,      r.mms};
    return remote_snmp_target_addr_set(phase, &c);
  }
};

// --- snmpTargetParamsTable --------------------------------------------------------------

struct ParamsTraits : TargetRowState<snmpTargetParams> {
  using Row = snmpTargetParams;
  using Owned = OwnedParams;
  static constexpr uint32_t kStorageColumn = 6;
  static constexpr uint32_t kStatusColumn = 7;
  static uint8_t& AgingFlags(Row& r) { return r.aging_flags; }
  static bool Complete(const Row& r) { return (r.row_flags & kParamsComplete) == kParamsComplete; }
  static std::vector<Row*> Rows() { return TargetParamsRows(); }
  static Owned Clone(const Row& r) { return CloneTargetRow(r); }
  static int32_t Insert(Owned r) { return InsertTargetRow(std::move(r)); }
  static Row* CreateRow(const std::vector<uint32_t>& index) {
    std::vector<uint8_t> name(index.begin(), index.end());
    const uint8_t placeholder = '-';
    snmpTargetParamsConfig c{static_cast<uint32_t>(name.size()),
                             name.data(),
                             0,
                             0,
                             1,
                             &placeholder,
                             0,
                             SNMP_STORAGE_NON_VOLATILE,
                             0};
    if (snmp_tparams_add(&c) != SNMP_RC_OK) return nullptr;
    Row* row = snmp_tparams_lookup(c.name_length, name.data());
    if (!row) return nullptr;
    FreeRowText(row->security_name);
    CopyRowText(row->security_name, 0, nullptr);
    row->row_flags = 0;
    return row;
  }
  static uint8_t ColumnType(uint32_t column) {
    return column == 4 ? SNMP_TYPE_OCTET_STRING : SNMP_TYPE_INTEGER;
  }
  static bool Get(const Row& r, uint32_t column, snmpBinding* b) {
    switch (column) {
      case 2:
        return Number(b, r.mp_model, kTcMPModel);
      case 3:
        return Number(b, r.security_model, kTcSecurityModel);
      case 4:
        return Text(b, r.security_name, kTcAdminString);
      case 5:
        return Number(b, r.security_level, kTcSecurityLevel);
      case 6:
        return Number(b, r.storage_type, SNMP_TC_STORAGE_TYPE);
      default:
        return Number(b, static_cast<uint32_t>(r.row_status), SNMP_TC_ROW_STATUS);
    }
  }
  static int32_t SetColumn(Row& r, uint32_t column, const snmpContainer* v, snmpHandlerRequest* q) {
    const bool active = r.row_status == kStatusActive;
    if (column == 4) {
      if (active) return RequestFails(q, 12);
      if (v->size_in_use > kMaxIndexString) return RequestFails(q, 8);
      if (!ReplaceRowText(r.security_name, v)) return RequestFails(q, 13);
      r.row_flags |= 64;
      return SNMP_RC_OK;
    }
    int32_t n = 0;
    IntegerValue(v, &n);
    struct Range {
      int32_t low, high;
      uint32_t* field;
      uint8_t flag;
    };
    const Range range = column == 2   ? Range{0, 3, &r.mp_model, 16}
                        : column == 3 ? Range{1, 3, &r.security_model, 32}
                                      : Range{1, 3, &r.security_level, 128};
    if (n < range.low || n > range.high) return RequestFails(q, 10);
    if (active) return RequestFails(q, 12);
    *range.field = static_cast<uint32_t>(n);
    r.row_flags |= range.flag;
    return SNMP_RC_OK;
  }
  static int32_t Report(const Row& r, uint32_t phase) {
    snmpTargetParamsConfig c{r.name.length,    r.name.octets,          r.mp_model,
                             r.security_model, r.security_name.length, r.security_name.octets,
                             r.security_level, r.storage_type,         r.row_status};
    return remote_snmp_target_params_set(phase, &c);
  }
};

using Addrs = ConfigTable<AddrTraits>;
using Params = ConfigTable<ParamsTraits>;

TestAndIncr& TargetSpinLock() {
  static TestAndIncr lock;
  return lock;
}
int32_t& LastPhase() {
  static int32_t phase = kPhaseIdle;
  return phase;
}

void ResetPending() {
  LastPhase() = kPhaseIdle;
  TargetSpinLock().Reset();
  Addrs::ResetPending();
  Params::ResetPending();
}
void UndoRequest(snmpHandlerRequest* r) { UndoGroupRequest<Addrs, Params>(r, ResetPending); }
void Cleanup() {
  Addrs::Sweep(1);
  Params::Sweep(1);
}
int32_t UndoRemoved(snmpHandlerRequest* r) {
  if (int32_t rc = Addrs::UndoRemoved(r)) return rc;
  return Params::UndoRemoved(r);
}

bool GetScalar(uint32_t object, snmpBinding* b) {
  if (object == 1) return Number(b, static_cast<uint32_t>(TargetSpinLock().current), 0);
  uint32_t count = snmp_target_counter(object);
  return SetBindingValue(b, &count, 4, SNMP_TYPE_COUNTER32, 0);
}

int32_t BindingPhase(snmpHandlerRequest* r, snmpBinding* b) {
  const bool get = r->operation == SNMP_OP_GET;
  const uint32_t* w = snmp_words(b->oid);
  const uint32_t n = b->oid->size_in_use;
  if (n <= kPrefixLength) return get ? snmp_no_such_object(r, b, 0) : RequestFails(r, 6);
  const uint32_t object = w[kPrefixLength];
  if (object == 1 || object == 4 || object == 5) {
    if (n != kPrefixLength + 2 || w[kPrefixLength + 1] != 0)
      return get ? snmp_no_such_instance(r, b, 0) : RequestFails(r, 11);
    if (get) return GetScalar(object, b) ? SNMP_RC_OK : RequestFails(r, 5);
    if (object != 1) return r->operation == SNMP_OP_SET ? RequestFails(r, 7) : SNMP_RC_OK;
    return SpinLockPhase(TargetSpinLock(), r, b, &LastPhase(), UndoRequest);
  }
  const uint32_t last = object == 2 ? 9 : 7;
  const uint32_t column = n > kPrefixLength + 2 ? w[kPrefixLength + 2] : 0;
  if ((object != 2 && object != 3) || n <= kPrefixLength + 2 || w[kPrefixLength + 1] != 1 ||
      column < 2 || column > last)
    return get ? snmp_no_such_object(r, b, 0) : RequestFails(r, 11);
  const uint32_t at = kPrefixLength + 3;
  if (n == at) return get ? snmp_no_such_instance(r, b, 0) : RequestFails(r, 11);
  return object == 2 ? RowPhase<AddrTraits>(r, b, column, at, &LastPhase(), UndoRequest)
                     : RowPhase<ParamsTraits>(r, b, column, at, &LastPhase(), UndoRequest);
}

bool NextBinding(snmpBinding* b, bool* failed);
const ConfigGroup kGroup{kPrefix, kPrefixLength, &LastPhase(), ResetPending,
                         Cleanup, UndoRemoved,   BindingPhase, NextBinding};

template <typename Traits>
bool NextRow(const std::vector<uint32_t>& path, const uint32_t* rest, uint32_t count,
             snmpBinding* b, bool* failed) {
  std::vector<uint32_t> found;
  typename Traits::Row* row = ConfigTable<Traits>::FindNext(rest, count, kPrefixLength + 3, &found);
  if (!row) return false;
  std::vector<uint32_t> tail = path;
  tail.insert(tail.end(), found.begin(), found.end());
  *failed = !SetSubtreeIdentifier(b, kGroup, tail) || !Traits::Get(*row, path[2], b);
  return true;
}

// The walk: the spin lock, the address columns, the params columns, the two counters.
bool NextBinding(snmpBinding* b, bool* failed) {
  std::vector<uint32_t> rel;
  if (!RelativeIdentifier(b, kGroup, &rel)) return false;
  auto scalar = [&](uint32_t object) {
    std::vector<uint32_t> instance = {object, 0};
    if (CompareIndex(instance, rel.data(), static_cast<uint32_t>(rel.size())) <= 0) return false;
    *failed = !SetSubtreeIdentifier(b, kGroup, instance) || !GetScalar(object, b);
    return true;
  };
  if (scalar(1)) return true;
  for (uint32_t table : {2u, 3u})
    for (uint32_t column = 2; column <= (table == 2 ? 9u : 7u); ++column) {
      std::vector<uint32_t> path = {table, 1, column};
      const uint32_t* rest = nullptr;
      uint32_t count = 0;
      if (!WalkMeets(path, rel, &rest, &count)) continue;
      if (table == 2 ? NextRow<AddrTraits>(path, rest, count, b, failed)
                     : NextRow<ParamsTraits>(path, rest, count, b, failed))
        return true;
    }
  return scalar(4) || scalar(5);
}

}  // namespace

int32_t snmp_target_handler(snmpHandlerRequest* r) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return ConfigHandler(kGroup, r);
}

snmpTargetAddr* find_addrInstance(const snmpContainer* index, int exact) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return FindInstance<AddrTraits>(index, exact);
}
snmpTargetParams* find_paramsInstance(const snmpContainer* index, int exact) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return FindInstance<ParamsTraits>(index, exact);
}
snmpTargetAddr* create_addrInstance(const snmpContainer* index, int32_t* error_status) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return CreateInstance<AddrTraits>(index, error_status);
}
snmpTargetParams* create_paramsInstance(const snmpContainer* index, int32_t* error_status) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return CreateInstance<ParamsTraits>(index, error_status);
}
int32_t remote_addr_set(snmpTargetAddr* row, uint32_t phase) {
  return ReportInstance<AddrTraits>(row, phase);
}
int32_t remote_params_set(snmpTargetParams* row, uint32_t phase) {
  return ReportInstance<ParamsTraits>(row, phase);
}

void snmp_target_age() {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmp_taddr_sweep(0);
  snmp_tparams_sweep(0);
}
void snmp_target_reset_pending() {
  SnmpEngineLock lock(snmp_engine_mutex());
  ResetPending();
}

int32_t snmp_taddr_save_pending(snmpTargetAddr* row, snmpHandlerRequest* r) {
  SnmpEngineLock lock(snmp_engine_mutex());
  LastPhase() = kPhaseSet;
  return Addrs::Touch(row) ? SNMP_RC_OK : RequestFails(r, 13);
}
int32_t snmp_taddr_eset(snmpHandlerRequest* r, snmpTargetAddr* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return Addrs::EndOfSet(row, r);
}
int32_t snmp_taddr_commit(snmpHandlerRequest* r, snmpTargetAddr* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  LastPhase() = kPhaseCommit;
  return Addrs::Commit(row, r);
}
int32_t snmp_taddr_undo(snmpHandlerRequest* r, snmpTargetAddr* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  LastPhase() = kPhaseUndo;
  return Addrs::Undo(row, r);
}
int32_t snmp_taddr_undo_removed(snmpHandlerRequest* r) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return Addrs::UndoRemoved(r);
}
void snmp_taddr_reset_pending() {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmp_target_reset_pending();
}
void snmp_taddr_sweep(int mode) {
  SnmpEngineLock lock(snmp_engine_mutex());
  Addrs::Sweep(mode);
}
void snmp_tparams_sweep(int mode) {
  SnmpEngineLock lock(snmp_engine_mutex());
  Params::Sweep(mode);
}

int32_t snmp_target_init() {
  SnmpEngineLock lock(snmp_engine_mutex());
  TargetSpinLock() = {static_cast<int32_t>(snmp_engine_now() & 0x7fffffff), -1, -1};
  snmp_target_reset_counters();
  OwnedContainer oid(snmp_create_oid_container_from_array(kPrefix, kPrefixLength));
  if (!oid) return SNMP_RC_OUT_OF_MEMORY;
  return snmp_register_object(0, oid.get(), snmp_target_handler, 0,
                              SNMP_NODE_ESET | SNMP_NODE_CLEANUP);
}

}  // namespace gnxhost
