// The community table as managed objects: snmpCommunityTable and the two columns of
// snmpTargetAddrExtTable (TMask and MMS of the target address rows) under
// "1.3.6.1.6.3.18.1", so that managers can say which communities are admitted, from where
// and under which security name.
#include <cstring>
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

constexpr uint32_t kPrefix[] = {1, 3, 6, 1, 6, 3, 18, 1};
constexpr uint32_t kPrefixLength = 8;
constexpr uint32_t kIndexAt = kPrefixLength + 3;  // table, entry, column
constexpr uint8_t kTcAdminString = 35, kTcTagValue = 38;
constexpr uint32_t kMaxText = 255;
constexpr uint32_t kMinEngineId = 5;
constexpr uint32_t kSmallestMms = 484;

// Column ranges per table: 1 snmpCommunityTable 2-8, 2 snmpTargetAddrExtTable 1-2.
constexpr uint32_t kFirstColumn[] = {0, 2, 1};
constexpr uint32_t kLastColumn[] = {0, 8, 2};

bool Number(snmpBinding* b, uint32_t v, uint8_t tc) {
  return SetBindingValue(b, &v, 4, SNMP_TYPE_INTEGER, tc);
}
bool Text(snmpBinding* b, const snmpOctets& o, uint8_t tc) {
  return SetBindingValue(b, o.octets, o.length, SNMP_TYPE_OCTET_STRING, tc);
}
void EncodeImplied(const snmpOctets& o, std::vector<uint32_t>* out) {
  for (uint32_t i = 0; i < o.length; ++i) out->push_back(o.octets[i]);
}

struct CommunityTraits {
  using Row = snmpCommunityRow;
  using Owned = OwnedCommunity;
  static constexpr uint8_t kCreated = kRowCreated;
  static constexpr uint8_t kEsetDone = kRowEsetDone;
  static constexpr uint8_t kCommitDone = kRowCommitDone;
  static constexpr uint8_t kUndoDone = kRowUndoDone;
  static constexpr uint8_t kPhaseMarks = kRowCreated | kRowEsetDone | kRowCommitDone | kRowUndoDone;
  static constexpr uint8_t kAgingMark = 128;
  static constexpr IndexPart kIndex[] = {{IndexPart::kImplied, 1}};
  static constexpr uint32_t kIndexParts = 1;
  static constexpr bool kIgnoresTrailing = false;
  static constexpr uint32_t kStorageColumn = 7;
  static constexpr uint32_t kStatusColumn = 8;
  static uint8_t& Flags(Row& r) { return r.row_flags; }
  static uint8_t& AgingFlags(Row& r) { return r.row_flags; }
  static int32_t& Status(Row& r) { return r.row_status; }
  static uint8_t& Requested(Row& r) { return r.requested_status; }
  static bool Complete(const Row& r) { return (r.row_flags & kCommunityReady) == kCommunityReady; }
  static std::vector<Row*> Rows() { return CommunityRows(); }
  static bool Remove(Row* r) { return RemoveCommunityRow(r); }
  static Owned Clone(const Row& r) { return CloneCommunityRow(r); }
  static int32_t Insert(Owned r) { return InsertCommunityRow(std::move(r)); }
  static void Encode(const Row& r, std::vector<uint32_t>* out) { EncodeImplied(r.index, out); }
  static bool IndexComplete(const std::vector<uint32_t>& index) { return !index.empty(); }

  // A new row: its index as community and security name until they are set, the local
  // engine id, nonVolatile; then both names emptied and the row not ready.
  static Row* CreateRow(const std::vector<uint32_t>& index) {
    std::vector<uint8_t> name(index.begin(), index.end());
    uint32_t engine_id_length = 0;
    const uint8_t* engine_id = snmp_local_engine_id(&engine_id_length);
    const uint32_t length = static_cast<uint32_t>(name.size());
    snmpCommunityConfig c{length,
                          name.data(),
                          length,
                          name.data(),
                          length,
                          name.data(),
                          engine_id_length,
                          engine_id,
                          0,
                          nullptr,
                          0,
                          nullptr,
                          SNMP_STORAGE_NON_VOLATILE,
                          kStatusNotReady};
    if (snmp_community_add(&c) != SNMP_RC_OK) return nullptr;
    Row* row = snmp_community_find(length, name.data());
    if (!row) return nullptr;
    FreeRowText(row->name);
    FreeRowText(row->security_name);
    if (!CopyRowText(row->name, 0, nullptr) || !CopyRowText(row->security_name, 0, nullptr))
      return nullptr;
    row->row_flags = 0;
    return row;
  }
  static uint8_t ColumnType(uint32_t column) {
    return column >= 7 ? SNMP_TYPE_INTEGER : SNMP_TYPE_OCTET_STRING;
  }
  static bool Get(const Row& r, uint32_t column, snmpBinding* b) {
    switch (column) {
      case 2:
        return Text(b, r.name, 0);
      case 3:
        return Text(b, r.security_name, kTcAdminString);
      case 4:
        return Text(b, r.context_engine_id, 0);
      case 5:
        return Text(b, r.context_name, kTcAdminString);
      case 6:
        return Text(b, r.transport_tag, kTcTagValue);
      case 7:
        return Number(b, r.storage_type, SNMP_TC_STORAGE_TYPE);
      default:
        return Number(b, static_cast<uint32_t>(r.row_status), SNMP_TC_ROW_STATUS);
    }
  }
  static int32_t SetColumn(Row& r, uint32_t column, const snmpContainer* v, snmpHandlerRequest* q) {
    struct Rule {
      snmpOctets* field;
      uint32_t low, high;
      uint8_t flag;
    };
    const Rule rule = column == 2 ? Rule{&r.name, 0, kMaxText, kCommunityNameSet}
                      : column == 3
                          ? Rule{&r.security_name, 1, kMaxIndexString, kCommunitySecurityNameSet}
                      : column == 4 ? Rule{&r.context_engine_id, kMinEngineId, kMaxIndexString, 0}
                      : column == 5 ? Rule{&r.context_name, 0, kMaxIndexString, 0}
                                    : Rule{&r.transport_tag, 0, kMaxText, 0};
    if (v->size_in_use < rule.low || v->size_in_use > rule.high) return RequestFails(q, 8);
    if (!ReplaceRowText(*rule.field, v)) return RequestFails(q, 13);
    r.row_flags |= rule.flag;
    return SNMP_RC_OK;
  }
  static int32_t Report(const Row& r, uint32_t phase) {
    snmpCommunityConfig c{r.index.length,
                          r.index.octets,
                          r.name.length,
                          r.name.octets,
                          r.security_name.length,
                          r.security_name.octets,
                          r.context_engine_id.length,
                          r.context_engine_id.octets,
                          r.context_name.length,
                          r.context_name.octets,
                          r.transport_tag.length,
                          r.transport_tag.octets,
                          r.storage_type,
                          r.row_status};
    return remote_snmp_community_set(phase, &c);
  }
};

using Communities = ConfigTable<CommunityTraits>;

int32_t& LastPhase() {
  static int32_t phase = kPhaseIdle;
  return phase;
}
void ResetPending() {
  LastPhase() = kPhaseIdle;
  Communities::ResetPending();
  snmp_taddr_reset_pending();
}
void UndoRequest(snmpHandlerRequest* r) { UndoGroupRequest<Communities>(r, ResetPending); }
void Cleanup() {
  Communities::Sweep(1);
  snmp_taddr_sweep(1);
}
int32_t UndoRemoved(snmpHandlerRequest* r) {
  if (int32_t rc = Communities::UndoRemoved(r)) return rc;
  return snmp_taddr_undo_removed(r);
}

// The address row an snmpTargetAddrExtTable instance names: its implied name.
snmpTargetAddr* ExtRow(const snmpBinding* b) {
  const uint32_t* w = snmp_words(b->oid) + kIndexAt;
  const uint32_t count = b->oid->size_in_use - kIndexAt;
  if (count > kMaxIndexString) return nullptr;
  std::vector<uint8_t> name;
  for (uint32_t i = 0; i < count; ++i) {
    if (w[i] > 255) return nullptr;
    name.push_back(static_cast<uint8_t>(w[i]));
  }
  return snmp_taddr_lookup(count, name.data());
}

bool GetExt(const snmpTargetAddr& row, uint32_t column, snmpBinding* b) {
  if (column == 1)
    return SetBindingValue(b, row.tmask, row.tmask_length, SNMP_TYPE_OCTET_STRING, 0);
  return Number(b, row.mms, 0);
}

int32_t SetExt(snmpTargetAddr& row, uint32_t column, const snmpContainer* v,
               snmpHandlerRequest* r) {
  const uint8_t type = column == 1 ? SNMP_TYPE_OCTET_STRING : SNMP_TYPE_INTEGER;
  if (!v || v->smi_type != type) return RequestFails(r, 7);
  if (row.storage_type == kStorageReadOnly) return RequestFails(r, 17);
  if (int32_t rc = snmp_taddr_save_pending(&row, r)) return rc;
  if (column == 1) {
    const uint32_t length = v->size_in_use;
    if (row.row_status == SNMP_ROW_ACTIVE) return RequestFails(r, 12);
    if ((length != 0 && length != row.taddress_length) || length > sizeof row.tmask)
      return RequestFails(r, 12);
    if (length) std::memcpy(row.tmask, snmp_octets(v), length);
    row.tmask_length = length;
    row.row_flags |= 16;
    return SNMP_RC_OK;
  }
  int32_t mms = 0;
  IntegerValue(v, &mms);
  if (mms != 0 && mms < static_cast<int32_t>(kSmallestMms)) return RequestFails(r, 10);
  row.mms = static_cast<uint32_t>(mms);
  return SNMP_RC_OK;
}

// The phases of an snmpTargetAddrExtTable binding: the row is the address table's.
int32_t ExtPhase(snmpHandlerRequest* r, snmpBinding* b, uint32_t column) {
  snmpTargetAddr* row = ExtRow(b);
  if (r->operation == SNMP_OP_GET) {
    if (!row) return snmp_no_such_instance(r, b, 0);
    return GetExt(*row, column, b) ? SNMP_RC_OK : RequestFails(r, 5);
  }
  if (!row) return RequestFails(r, 11);
  switch (r->operation) {
    case SNMP_OP_SET:
      LastPhase() = kPhaseSet;
      if (SetExt(*row, column, b->value, r) == SNMP_RC_OK) return SNMP_RC_OK;
      {
        const int32_t status = r->error_status;
        snmp_taddr_undo(r, row);
        r->error_status = status;
      }
      return SNMP_RC_NOK;
    case SNMP_OP_ESET:
      return snmp_taddr_eset(r, row);
    case SNMP_OP_COMMIT:
      LastPhase() = kPhaseCommit;
      return snmp_taddr_commit(r, row);
    default:
      LastPhase() = kPhaseUndo;
      return snmp_taddr_undo(r, row);
  }
}

int32_t BindingPhase(snmpHandlerRequest* r, snmpBinding* b) {
  const NamedColumn named = NameColumn(r, b, kPrefixLength, 2, kFirstColumn, kLastColumn);
  if (named.answered) return named.answer;
  const uint32_t table = named.table;
  const uint32_t column = named.column;
  if (table == 2) return ExtPhase(r, b, column);
  return RowPhase<CommunityTraits>(r, b, column, kIndexAt, &LastPhase(), UndoRequest);
}

bool NextBinding(snmpBinding* b, bool* failed);
const ConfigGroup kGroup{kPrefix, kPrefixLength, &LastPhase(), ResetPending,
                         Cleanup, UndoRemoved,   BindingPhase, NextBinding};

// The first address row after a (possibly partial) implied name.
const snmpTargetAddr* NextAddr(const uint32_t* rest, uint32_t count, std::vector<uint32_t>* found) {
  const snmpTargetAddr* best = nullptr;
  std::vector<uint32_t> key;
  for (const snmpTargetAddr* row : TargetAddrRows()) {
    key.clear();
    EncodeImplied(row->name, &key);
    if (CompareIndex(key, rest, count) <= 0) continue;
    if (best && CompareIndex(key, found->data(), static_cast<uint32_t>(found->size())) >= 0)
      continue;
    best = row;
    *found = key;
  }
  return best;
}

// The walk: community columns 2 to 8, then the TMask and MMS columns of the address rows.
bool NextBinding(snmpBinding* b, bool* failed) {
  std::vector<uint32_t> rel;
  if (!RelativeIdentifier(b, kGroup, &rel)) return false;
  for (uint32_t table = 1; table <= 2; ++table)
    for (uint32_t column = kFirstColumn[table]; column <= kLastColumn[table]; ++column) {
      const std::vector<uint32_t> path = {table, 1, column};
      const uint32_t* rest = nullptr;
      uint32_t count = 0;
      if (!WalkMeets(path, rel, &rest, &count)) continue;
      std::vector<uint32_t> found;
      std::vector<uint32_t> tail = path;
      if (table == 1) {
        snmpCommunityRow* row = Communities::FindNext(rest, count, kIndexAt, &found);
        if (!row) continue;
        tail.insert(tail.end(), found.begin(), found.end());
        *failed = !SetSubtreeIdentifier(b, kGroup, tail) || !CommunityTraits::Get(*row, column, b);
        return true;
      }
      const snmpTargetAddr* row = NextAddr(rest, count, &found);
      if (!row) continue;
      tail.insert(tail.end(), found.begin(), found.end());
      *failed = !SetSubtreeIdentifier(b, kGroup, tail) || !GetExt(*row, column, b);
      return true;
    }
  return false;
}

}  // namespace

int32_t snmp_community_handler(snmpHandlerRequest* r) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return ConfigHandler(kGroup, r);
}

snmpCommunityRow* find_communityInstance(const snmpContainer* index, int exact) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return FindInstance<CommunityTraits>(index, exact);
}
snmpCommunityRow* create_communityInstance(const snmpContainer* index, int32_t* error_status) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return CreateInstance<CommunityTraits>(index, error_status);
}
int32_t remote_community_set(snmpCommunityRow* row, uint32_t phase) {
  return ReportInstance<CommunityTraits>(row, phase);
}

void snmp_community_age() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Communities::Sweep(0);
}

int32_t snmp_community_init_mib() {
  SnmpEngineLock lock(snmp_engine_mutex());
  OwnedContainer oid(snmp_create_oid_container_from_array(kPrefix, kPrefixLength));
  if (!oid) return SNMP_RC_OUT_OF_MEMORY;
  return snmp_register_object(0, oid.get(), snmp_community_handler, 0,
                              SNMP_NODE_ESET | SNMP_NODE_CLEANUP);
}

}  // namespace gnxhost
