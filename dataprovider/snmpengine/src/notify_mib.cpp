// The notification tables as managed objects: snmpNotifyTable, snmpNotifyFilterProfileTable
// and snmpNotifyFilterTable under "1.3.6.1.6.3.13.1", so that managers can name the tags
// that select targets and set up filter profiles.
#include <string>
#include <vector>

#include "config_handler.h"
#include "config_table.h"
#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_notify_tables.h"
#include "gnxhost/snmp_registry.h"
#include "notify_rows.h"
#include "owned.h"
#include "scalar_group.h"

namespace gnxhost {
namespace {

constexpr uint32_t kPrefix[] = {1, 3, 6, 1, 6, 3, 13, 1};
constexpr uint32_t kPrefixLength = 8;
constexpr uint32_t kIndexAt = kPrefixLength + 3;  // table, entry, column
constexpr uint8_t kTcAdminString = 35, kTcTagValue = 38;
constexpr uint32_t kMaxTag = 255;
constexpr uint32_t kMaxMask = 16;
constexpr uint8_t kCompleteFlag = 16;

// Column ranges per table: 1 snmpNotifyTable 2-5, 2 the profile table 1-3, 3 the filter
// table 2-5.
constexpr uint32_t kFirstColumn[] = {0, 2, 1, 2};
constexpr uint32_t kLastColumn[] = {0, 5, 3, 5};

bool Number(snmpBinding* b, uint32_t v, uint8_t tc) {
  return SetBindingValue(b, &v, 4, SNMP_TYPE_INTEGER, tc);
}
bool Text(snmpBinding* b, const snmpOctets& o, uint8_t tc) {
  return SetBindingValue(b, o.octets, o.length, SNMP_TYPE_OCTET_STRING, tc);
}
void EncodeImplied(const snmpOctets& o, std::vector<uint32_t>* out) {
  for (uint32_t i = 0; i < o.length; ++i) out->push_back(o.octets[i]);
}
bool Common(snmpBinding* b, uint32_t storage_type, int32_t row_status, bool storage) {
  return storage ? Number(b, storage_type, SNMP_TC_STORAGE_TYPE)
                 : Number(b, static_cast<uint32_t>(row_status), SNMP_TC_ROW_STATUS);
}

// The marks every notification table keeps in its one flags octet.
template <typename R>
struct NotifyRowState : CommonRowState<R> {
  static constexpr bool kIgnoresTrailing = false;
  static bool Remove(R* r) { return RemoveNotifyRow(r); }
  static auto Clone(const R& r) { return CloneNotifyRow(r); }
};

// --- snmpNotifyTable --------------------------------------------------------------------

struct NotifyTraits : NotifyRowState<snmpNotifyEntry> {
  using Row = snmpNotifyEntry;
  using Owned = OwnedNotify;
  static constexpr IndexPart kIndex[] = {{IndexPart::kImplied, 1}};
  static constexpr uint32_t kIndexParts = 1;
  static constexpr uint32_t kStorageColumn = 4;
  static constexpr uint32_t kStatusColumn = 5;
  static std::vector<Row*> Rows() { return NotifyRows(); }
  static int32_t Insert(Owned r) { return InsertNotifyRow(std::move(r)); }
  static void Encode(const Row& r, std::vector<uint32_t>* out) { EncodeImplied(r.name, out); }
  static bool IndexComplete(const std::vector<uint32_t>& index) { return !index.empty(); }
  static Row* CreateRow(const std::vector<uint32_t>& index) {
    std::vector<uint8_t> name(index.begin(), index.end());
    snmpNotifyConfig c{static_cast<uint32_t>(name.size()),
                       name.data(),
                       0,
                       nullptr,
                       SNMP_NOTIFY_TRAP,
                       SNMP_STORAGE_NON_VOLATILE,
                       0};
    if (snmp_notify_add(&c) != SNMP_RC_OK) return nullptr;
    Row* row = snmp_notify_find(c.name_length, name.data());
    if (row) row->row_flags = 0;
    return row;
  }
  static uint8_t ColumnType(uint32_t column) {
    return column == 2 ? SNMP_TYPE_OCTET_STRING : SNMP_TYPE_INTEGER;
  }
  static bool Get(const Row& r, uint32_t column, snmpBinding* b) {
    if (column == 2) return Text(b, r.tag, kTcTagValue);
    if (column == 3) return Number(b, r.type, 0);
    return Common(b, r.storage_type, r.row_status, column == kStorageColumn);
  }
  static int32_t SetColumn(Row& r, uint32_t column, const snmpContainer* v, snmpHandlerRequest* q) {
    if (column == 3) return RequestFails(q, 17);  // snmpNotifyType is read-only
    if (v->size_in_use > kMaxTag) return RequestFails(q, 8);
    if (!ReplaceRowText(r.tag, v)) return RequestFails(q, 13);
    r.row_flags |= kCompleteFlag;
    return SNMP_RC_OK;
  }
  static int32_t Report(const Row& r, uint32_t phase) {
    snmpNotifyConfig c{r.name.length, r.name.octets,  r.tag.length, r.tag.octets,
                       r.type,        r.storage_type, r.row_status};
    return remote_snmp_notify_set(phase, &c);
  }
};

// --- snmpNotifyFilterProfileTable -------------------------------------------------------

struct ProfileTraits : NotifyRowState<snmpNotifyFilterProfileEntry> {
  using Row = snmpNotifyFilterProfileEntry;
  using Owned = OwnedFilterProfile;
  static constexpr IndexPart kIndex[] = {{IndexPart::kImplied, 1}};
  static constexpr uint32_t kIndexParts = 1;
  static constexpr uint32_t kStorageColumn = 2;
  static constexpr uint32_t kStatusColumn = 3;
  static std::vector<Row*> Rows() { return FilterProfileRows(); }
  static int32_t Insert(Owned r) { return InsertNotifyRow(std::move(r)); }
  static void Encode(const Row& r, std::vector<uint32_t>* out) {
    EncodeImplied(r.params_name, out);
  }
  static bool IndexComplete(const std::vector<uint32_t>& index) { return !index.empty(); }
  static Row* CreateRow(const std::vector<uint32_t>& index) {
    std::vector<uint8_t> name(index.begin(), index.end());
    const uint8_t placeholder = '-';
    snmpNotifyFilterProfileConfig c{static_cast<uint32_t>(name.size()),
                                    name.data(),
                                    1,
                                    &placeholder,
                                    SNMP_STORAGE_NON_VOLATILE,
                                    0};
    if (snmp_notify_filter_profile_add(&c) != SNMP_RC_OK) return nullptr;
    Row* row = snmp_notify_filter_profile_find(c.params_name_length, name.data());
    if (!row) return nullptr;
    // A new row's profile name is empty until a Set names it.
    FreeRowText(row->profile_name);
    if (!CopyRowText(row->profile_name, 0, nullptr)) return nullptr;
    row->row_flags = 0;
    return row;
  }
  static uint8_t ColumnType(uint32_t column) {
    return column == 1 ? SNMP_TYPE_OCTET_STRING : SNMP_TYPE_INTEGER;
  }
  static bool Get(const Row& r, uint32_t column, snmpBinding* b) {
    if (column == 1) return Text(b, r.profile_name, kTcAdminString);
    return Common(b, r.storage_type, r.row_status, column == kStorageColumn);
  }
  static int32_t SetColumn(Row& r, uint32_t, const snmpContainer* v, snmpHandlerRequest* q) {
    if (v->size_in_use > kMaxIndexString) return RequestFails(q, 8);
    if (!ReplaceRowText(r.profile_name, v)) return RequestFails(q, 13);
    r.row_flags |= kCompleteFlag;
    return SNMP_RC_OK;
  }
  static int32_t Report(const Row& r, uint32_t phase) {
    snmpNotifyFilterProfileConfig c{r.params_name.length,  r.params_name.octets,
                                    r.profile_name.length, r.profile_name.octets,
                                    r.storage_type,        r.row_status};
    return remote_snmp_notify_filter_profile_set(phase, &c);
  }
};

// --- snmpNotifyFilterTable --------------------------------------------------------------

struct FilterTraits : NotifyRowState<snmpNotifyFilterEntry> {
  using Row = snmpNotifyFilterEntry;
  using Owned = OwnedFilter;
  static constexpr IndexPart kIndex[] = {{IndexPart::kString, 1}, {IndexPart::kImpliedSubtree, 1}};
  static constexpr uint32_t kIndexParts = 2;
  static constexpr uint32_t kStorageColumn = 4;
  static constexpr uint32_t kStatusColumn = 5;
  // No column is required: a filter row is complete as soon as it exists.
  static bool Complete(const Row&) { return true; }
  static std::vector<Row*> Rows() { return FilterRows(); }
  static int32_t Insert(Owned r) { return InsertNotifyRow(std::move(r)); }
  static void Encode(const Row& r, std::vector<uint32_t>* out) {
    out->push_back(r.profile_name.length);
    EncodeImplied(r.profile_name, out);
    const uint32_t* w = snmp_words(r.subtree);
    out->insert(out->end(), w, w + r.subtree->size_in_use);
  }
  static bool IndexComplete(const std::vector<uint32_t>& index) {
    return index.size() > 1 + static_cast<size_t>(index[0]);
  }
  static Row* CreateRow(const std::vector<uint32_t>& index) {
    std::vector<uint8_t> name(index.begin() + 1, index.begin() + 1 + index[0]);
    const uint32_t at = 1 + index[0];
    OwnedContainer subtree(snmp_create_oid_container_from_array(
        index.data() + at, static_cast<uint32_t>(index.size() - at)));
    if (!subtree) return nullptr;
    snmpNotifyFilterConfig c{static_cast<uint32_t>(name.size()),
                             name.data(),
                             subtree.get(),
                             nullptr,
                             SNMP_FILTER_INCLUDED,
                             SNMP_STORAGE_NON_VOLATILE,
                             0};
    if (snmp_notify_filter_add(&c) != SNMP_RC_OK) return nullptr;
    return snmp_notify_filter_find(c.profile_name_length, name.data(), subtree.get());
  }
  static uint8_t ColumnType(uint32_t column) {
    return column == 2 ? SNMP_TYPE_OCTET_STRING : SNMP_TYPE_INTEGER;
  }
  static bool Get(const Row& r, uint32_t column, snmpBinding* b) {
    if (column == 2)
      return r.mask ? SetBindingValue(b, snmp_octets(r.mask), r.mask->size_in_use,
                                      SNMP_TYPE_OCTET_STRING, 0)
                    : SetBindingValue(b, "", 0, SNMP_TYPE_OCTET_STRING, 0);
    if (column == 3) return Number(b, r.type, 0);
    return Common(b, r.storage_type, r.row_status, column == kStorageColumn);
  }
  static int32_t SetColumn(Row& r, uint32_t column, const snmpContainer* v, snmpHandlerRequest* q) {
    if (column == 2) {
      if (v->size_in_use > kMaxMask) return RequestFails(q, 8);
      snmpContainer* mask =
          snmp_create_value_container(snmp_octets(v), v->size_in_use, SNMP_TYPE_OCTET_STRING, 0);
      if (!mask) return RequestFails(q, 13);
      snmp_free_container(r.mask);
      r.mask = mask;
      return SNMP_RC_OK;
    }
    int32_t type = 0;
    IntegerValue(v, &type);
    if (type != SNMP_FILTER_INCLUDED && type != SNMP_FILTER_EXCLUDED) return RequestFails(q, 10);
    r.type = static_cast<uint32_t>(type);
    return SNMP_RC_OK;
  }
  static int32_t Report(const Row& r, uint32_t phase) {
    snmpNotifyFilterConfig c{
        r.profile_name.length, r.profile_name.octets, r.subtree, r.mask, r.type,
        r.storage_type,        r.row_status};
    return remote_snmp_notify_filter_set(phase, &c);
  }
};

using Notifies = ConfigTable<NotifyTraits>;
using Profiles = ConfigTable<ProfileTraits>;
using Filters = ConfigTable<FilterTraits>;

int32_t& LastPhase() {
  static int32_t phase = kPhaseIdle;
  return phase;
}
void ResetPending() {
  LastPhase() = kPhaseIdle;
  Notifies::ResetPending();
  Profiles::ResetPending();
  Filters::ResetPending();
}
void UndoRequest(snmpHandlerRequest* r) {
  UndoGroupRequest<Notifies, Profiles, Filters>(r, ResetPending);
}
void Cleanup() {
  Notifies::Sweep(1);
  Profiles::Sweep(1);
  Filters::Sweep(1);
}
int32_t UndoRemoved(snmpHandlerRequest* r) {
  if (int32_t rc = Notifies::UndoRemoved(r)) return rc;
  if (int32_t rc = Profiles::UndoRemoved(r)) return rc;
  return Filters::UndoRemoved(r);
}

int32_t BindingPhase(snmpHandlerRequest* r, snmpBinding* b) {
  const NamedColumn named = NameColumn(r, b, kPrefixLength, 3, kFirstColumn, kLastColumn);
  if (named.answered) return named.answer;
  const uint32_t table = named.table;
  const uint32_t column = named.column;
  switch (table) {
    case 1:
      return RowPhase<NotifyTraits>(r, b, column, kIndexAt, &LastPhase(), UndoRequest);
    case 2:
      return RowPhase<ProfileTraits>(r, b, column, kIndexAt, &LastPhase(), UndoRequest);
    default:
      return RowPhase<FilterTraits>(r, b, column, kIndexAt, &LastPhase(), UndoRequest);
  }
}

bool NextBinding(snmpBinding* b, bool* failed);
const ConfigGroup kGroup{kPrefix, kPrefixLength, &LastPhase(), ResetPending,
                         Cleanup, UndoRemoved,   BindingPhase, NextBinding};

template <typename Traits>
bool NextRow(const std::vector<uint32_t>& path, const uint32_t* rest, uint32_t count,
             snmpBinding* b, bool* failed) {
  std::vector<uint32_t> found;
  typename Traits::Row* row = ConfigTable<Traits>::FindNext(rest, count, kIndexAt, &found);
  if (!row) return false;
  std::vector<uint32_t> tail = path;
  tail.insert(tail.end(), found.begin(), found.end());
  *failed = !SetSubtreeIdentifier(b, kGroup, tail) || !Traits::Get(*row, path[2], b);
  return true;
}

// The walk: table 1 columns 2 to 5, table 2 columns 1 to 3, table 3 columns 2 to 5.
bool NextBinding(snmpBinding* b, bool* failed) {
  std::vector<uint32_t> rel;
  if (!RelativeIdentifier(b, kGroup, &rel)) return false;
  for (uint32_t table = 1; table <= 3; ++table)
    for (uint32_t column = kFirstColumn[table]; column <= kLastColumn[table]; ++column) {
      std::vector<uint32_t> path = {table, 1, column};
      const uint32_t* rest = nullptr;
      uint32_t count = 0;
      if (!WalkMeets(path, rel, &rest, &count)) continue;
      bool found = table == 1   ? NextRow<NotifyTraits>(path, rest, count, b, failed)
                   : table == 2 ? NextRow<ProfileTraits>(path, rest, count, b, failed)
                                : NextRow<FilterTraits>(path, rest, count, b, failed);
      if (found) return true;
    }
  return false;
}

}  // namespace

int32_t snmp_notify_handler(snmpHandlerRequest* r) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return ConfigHandler(kGroup, r);
}

snmpNotifyEntry* find_notifyInstance(const snmpContainer* index, int exact) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return FindInstance<NotifyTraits>(index, exact);
}
snmpNotifyFilterProfileEntry* find_filterPInstance(const snmpContainer* index, int exact) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return FindInstance<ProfileTraits>(index, exact);
}
snmpNotifyFilterEntry* find_filterInstance(const snmpContainer* index, int exact) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return FindInstance<FilterTraits>(index, exact);
}
snmpNotifyEntry* create_notifyInstance(const snmpContainer* index, int32_t* error_status) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return CreateInstance<NotifyTraits>(index, error_status);
}
snmpNotifyFilterProfileEntry* create_notifyFilterPInstance(const snmpContainer* index,
                                                           int32_t* error_status) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return CreateInstance<ProfileTraits>(index, error_status);
}
snmpNotifyFilterEntry* create_notifyFilterInstance(const snmpContainer* index,
                                                   int32_t* error_status) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return CreateInstance<FilterTraits>(index, error_status);
}
int32_t remote_notify_set(snmpNotifyEntry* row, uint32_t phase) {
  return ReportInstance<NotifyTraits>(row, phase);
}
int32_t remote_notify_filter_profile_set(snmpNotifyFilterProfileEntry* row, uint32_t phase) {
  return ReportInstance<ProfileTraits>(row, phase);
}
int32_t remote_notify_filter_set(snmpNotifyFilterEntry* row, uint32_t phase) {
  return ReportInstance<FilterTraits>(row, phase);
}

void snmp_notify_age() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Notifies::Sweep(0);
  Profiles::Sweep(0);
  Filters::Sweep(0);
}

int32_t snmp_notify_init_mib() {
  SnmpEngineLock lock(snmp_engine_mutex());
  OwnedContainer oid(snmp_create_oid_container_from_array(kPrefix, kPrefixLength));
  if (!oid) return SNMP_RC_OUT_OF_MEMORY;
  return snmp_register_object(0, oid.get(), snmp_notify_handler, 0,
                              SNMP_NODE_ESET | SNMP_NODE_CLEANUP);
}

}  // namespace gnxhost
