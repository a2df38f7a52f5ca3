// The access-control tables as managed objects: the handler of the view-based access
// control subtree, which serves the context, security-to-group, access and view tree
// family tables and vacmViewSpinLock, and lets managers create, change and destroy rows.
#include <cstring>
#include <vector>

#include "config_handler.h"
#include "config_table.h"
#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_vacm.h"
#include "owned.h"
#include "scalar_group.h"
#include "vacm_rows.h"

namespace gnxhost {
namespace {

constexpr uint32_t kPrefix[] = {1, 3, 6, 1, 6, 3, 16, 1};
constexpr uint32_t kPrefixLength = 8;
constexpr uint8_t kTcAdminString = 35;
constexpr uint32_t kMaxMask = 16;

// The objects under the subtree, in the order a walk visits them. `path` follows the
// subtree's identifier: the table (and for the views the sub-table), the entry and the
// column; the spin lock is the scalar 5.1.
enum class Table { kContext, kGroup, kAccess, kSpinLock, kView };
struct Object {
  Table table;
  uint32_t column;
  std::vector<uint32_t> path;
};

const std::vector<Object>& Objects() {
  static const std::vector<Object> objects = [] {
    std::vector<Object> o;
    o.push_back({Table::kContext, 1, {1, 1, 1}});
    for (uint32_t c = 3; c <= 5; ++c) o.push_back({Table::kGroup, c, {2, 1, c}});
    for (uint32_t c = 4; c <= 9; ++c) o.push_back({Table::kAccess, c, {4, 1, c}});
    o.push_back({Table::kSpinLock, 0, {5, 1}});
    for (uint32_t c = 3; c <= 6; ++c) o.push_back({Table::kView, c, {5, 2, 1, c}});
    return o;
  }();
  return objects;
}

void EncodeText(const snmpOctets& o, std::vector<uint32_t>* out) {
  out->push_back(o.length);
  for (uint32_t i = 0; i < o.length; ++i) out->push_back(o.octets[i]);
}

// Reads a string index part from an encoded index at `*at`.
std::vector<uint8_t> TextAt(const std::vector<uint32_t>& index, size_t* at) {
  uint32_t length = index[(*at)++];
  std::vector<uint8_t> text;
  for (uint32_t i = 0; i < length; ++i) text.push_back(static_cast<uint8_t>(index[(*at)++]));
  return text;
}

bool GetText(snmpBinding* b, const snmpOctets& o, uint8_t tc) {
  return SetBindingValue(b, o.octets, o.length, SNMP_TYPE_OCTET_STRING, tc);
}
bool GetNumber(snmpBinding* b, uint32_t v, uint8_t tc) {
  return SetBindingValue(b, &v, 4, SNMP_TYPE_INTEGER, tc);
}

// Common column values of every table with status columns.
template <typename Row>
bool GetCommon(const Row& row, bool storage, snmpBinding* b) {
  return storage ? GetNumber(b, row.storage_type, SNMP_TC_STORAGE_TYPE)
                 : GetNumber(b, row.row_status, SNMP_TC_ROW_STATUS);
}

// --- vacmSecurityToGroupTable ---------------------------------------------------------

struct GroupTraits : CommonRowState<snmpVacmGroup> {
  using Row = snmpVacmGroup;
  using Owned = OwnedGroup;
  static constexpr IndexPart kIndex[] = {{IndexPart::kNumber, 0}, {IndexPart::kString, 1}};
  static constexpr uint32_t kIndexParts = 2;
  static constexpr uint32_t kStorageColumn = 4;
  static constexpr uint32_t kStatusColumn = 5;
  static constexpr bool kIgnoresTrailing = false;

  static std::vector<Row*> Rows() { return VacmGroupRows(); }
  static void Encode(const Row& r, std::vector<uint32_t>* out) {
    out->push_back(static_cast<uint32_t>(r.security_model));
    EncodeText(r.security_name, out);
  }
  static bool IndexComplete(const std::vector<uint32_t>& index) { return index.size() >= 2; }
  static Row* CreateRow(const std::vector<uint32_t>& index) {
    size_t at = 1;
    std::vector<uint8_t> name = TextAt(index, &at);
    const uint8_t placeholder = '-';
    snmpVacmGroupConfig c{static_cast<int32_t>(index[0]),
                          static_cast<uint32_t>(name.size()),
                          name.data(),
                          1,
                          &placeholder,
                          SNMP_STORAGE_NON_VOLATILE,
                          0};
    if (snmp_group_add(&c) != SNMP_RC_OK) return nullptr;
    Row* row = snmp_group_lookup(c.security_model, c.security_name_length, c.security_name);
    if (!row) return nullptr;
    FreeRowText(row->group_name);
    CopyRowText(row->group_name, 0, nullptr);
    row->row_flags &= ~kRowCompleteFlag;
    return row;
  }
  static bool Remove(Row* r) { return RemoveVacmRow(r); }
  static Owned Clone(const Row& r) { return CloneVacmRow(r); }
  static int32_t Insert(Owned r) { return InsertVacmRow(std::move(r)); }
  static uint8_t ColumnType(uint32_t column) {
    return column == 3 ? SNMP_TYPE_OCTET_STRING : SNMP_TYPE_INTEGER;
  }
  static bool Get(const Row& r, uint32_t column, snmpBinding* b) {
    if (column == 3) return GetText(b, r.group_name, kTcAdminString);
    return GetCommon(r, column == kStorageColumn, b);
  }
  static int32_t SetColumn(Row& r, uint32_t column, const snmpContainer* v, snmpHandlerRequest* q) {
    if (column != 3) return RequestFails(q, 17);
    if (v->size_in_use > kMaxIndexString) return RequestFails(q, 8);
    if (!ReplaceRowText(r.group_name, v)) return RequestFails(q, 13);
    r.row_flags |= kRowCompleteFlag;
    return SNMP_RC_OK;
  }
  static int32_t Report(const Row& r, uint32_t phase) {
    snmpVacmGroupConfig c{r.security_model,    r.security_name.length, r.security_name.octets,
                          r.group_name.length, r.group_name.octets,    r.storage_type,
                          r.row_status};
    return remote_snmp_vacm_group_set(phase, &c);
  }
};

// --- vacmAccessTable ------------------------------------------------------------------

struct AccessTraits : CommonRowState<snmpVacmAccess> {
  using Row = snmpVacmAccess;
  using Owned = OwnedAccess;
  static constexpr IndexPart kIndex[] = {{IndexPart::kString, 1},
                                         {IndexPart::kString, 0},
                                         {IndexPart::kNumber, 0},
                                         {IndexPart::kNumber, 0}};
  static constexpr uint32_t kIndexParts = 4;
  static constexpr uint32_t kStorageColumn = 8;
  static constexpr uint32_t kStatusColumn = 9;
  static constexpr bool kIgnoresTrailing = false;

  static std::vector<Row*> Rows() { return VacmAccessRows(); }
  static void Encode(const Row& r, std::vector<uint32_t>* out) {
    EncodeText(r.group_name, out);
    EncodeText(r.context_prefix, out);
    out->push_back(static_cast<uint32_t>(r.security_model));
    out->push_back(static_cast<uint32_t>(r.security_level));
  }
  static bool IndexComplete(const std::vector<uint32_t>& index) {
    // The identifier may end inside the last string but not before the numbers.
    size_t at = 0;
    if (at >= index.size()) return false;
    at += 1 + index[at];
    if (at >= index.size()) return false;
    at += 1 + index[at];
    return at + 2 <= index.size();
  }
  static Row* CreateRow(const std::vector<uint32_t>& index) {
    size_t at = 0;
    std::vector<uint8_t> group = TextAt(index, &at);
    std::vector<uint8_t> prefix = TextAt(index, &at);
    snmpVacmAccessConfig c{};
    c.group_name_length = static_cast<uint32_t>(group.size());
    c.group_name = group.data();
    c.context_prefix_length = static_cast<uint32_t>(prefix.size());
    c.context_prefix = prefix.data();
    c.security_model = static_cast<int32_t>(index[at]);
    c.security_level = static_cast<int32_t>(index[at + 1]);
    c.context_match = 1;
    c.storage_type = SNMP_STORAGE_NON_VOLATILE;
    if (snmp_access_add(&c) != SNMP_RC_OK) return nullptr;
    snmpOctets g{c.group_name_length, group.data()}, p{c.context_prefix_length, prefix.data()};
    return snmp_access_lookup(&g, &p, c.security_model, c.security_level);
  }
  static bool Remove(Row* r) { return RemoveVacmRow(r); }
  static Owned Clone(const Row& r) { return CloneVacmRow(r); }
  static int32_t Insert(Owned r) { return InsertVacmRow(std::move(r)); }
  static uint8_t ColumnType(uint32_t column) {
    return column >= 5 && column <= 7 ? SNMP_TYPE_OCTET_STRING : SNMP_TYPE_INTEGER;
  }
  static snmpOctets* View(Row& r, uint32_t column) {
    return column == 5 ? &r.read_view : column == 6 ? &r.write_view : &r.notify_view;
  }
  static bool Get(const Row& r, uint32_t column, snmpBinding* b) {
    if (column == 4) return GetNumber(b, r.context_match, 0);
    if (column >= 5 && column <= 7)
      return GetText(b, *View(const_cast<Row&>(r), column), kTcAdminString);
    return GetCommon(r, column == kStorageColumn, b);
  }
  static int32_t SetColumn(Row& r, uint32_t column, const snmpContainer* v, snmpHandlerRequest* q) {
    if (column == 4) {
      int32_t match = 0;
      IntegerValue(v, &match);
      if (match != 1 && match != 2) return RequestFails(q, 10);
      r.context_match = static_cast<uint32_t>(match);
      return SNMP_RC_OK;
    }
    if (v->size_in_use > kMaxIndexString) return RequestFails(q, 8);
    if (!ReplaceRowText(*View(r, column), v)) return RequestFails(q, 13);
    return SNMP_RC_OK;
  }
  static int32_t Report(const Row& r, uint32_t phase) {
    snmpVacmAccessConfig c{r.group_name.length,     r.group_name.octets, r.context_prefix.length,
                           r.context_prefix.octets, r.security_model,    r.security_level,
                           r.context_match,         r.read_view.length,  r.read_view.octets,
                           r.write_view.length,     r.write_view.octets, r.notify_view.length,
                           r.notify_view.octets,    r.storage_type,      r.row_status};
    return remote_snmp_vacm_access_set(phase, &c);
  }
};

// --- vacmViewTreeFamilyTable ----------------------------------------------------------

struct ViewTraits : CommonRowState<snmpVacmView> {
  using Row = snmpVacmView;
  using Owned = OwnedView;
  static constexpr IndexPart kIndex[] = {{IndexPart::kString, 1}, {IndexPart::kSubtree, 1}};
  static constexpr uint32_t kIndexParts = 2;
  static constexpr uint32_t kStorageColumn = 5;
  static constexpr uint32_t kStatusColumn = 6;
  static constexpr bool kIgnoresTrailing = true;

  static std::vector<Row*> Rows() { return VacmViewRows(); }
  static void Encode(const Row& r, std::vector<uint32_t>* out) {
    EncodeText(r.view_name, out);
    out->push_back(r.subtree->size_in_use);
    for (uint32_t i = 0; i < r.subtree->size_in_use; ++i) out->push_back(snmp_words(r.subtree)[i]);
  }
  static bool IndexComplete(const std::vector<uint32_t>& index) {
    // The subtree count and at least one of its sub-identifiers must be there.
    size_t at = 1 + index[0];
    return at + 1 < index.size() && index[at] >= 1;
  }
  static Row* CreateRow(const std::vector<uint32_t>& index) {
    size_t at = 0;
    std::vector<uint8_t> name = TextAt(index, &at);
    uint32_t count = index[at++];
    OwnedContainer subtree(snmp_create_oid_container_from_array(index.data() + at, count));
    if (!subtree) return nullptr;
    snmpVacmViewConfig c{static_cast<uint32_t>(name.size()),
                         name.data(),
                         subtree.get(),
                         nullptr,
                         SNMP_VIEW_INCLUDED,
                         SNMP_STORAGE_NON_VOLATILE,
                         0};
    if (snmp_view_add(&c) != SNMP_RC_OK) return nullptr;
    snmpOctets n{c.view_name_length, name.data()};
    return snmp_view_lookup(&n, subtree.get());
  }
  static bool Remove(Row* r) { return RemoveVacmRow(r); }
  static Owned Clone(const Row& r) { return CloneVacmRow(r); }
  static int32_t Insert(Owned r) { return InsertVacmRow(std::move(r)); }
  static uint8_t ColumnType(uint32_t column) {
    return column == 3 ? SNMP_TYPE_OCTET_STRING : SNMP_TYPE_INTEGER;
  }
  static bool Get(const Row& r, uint32_t column, snmpBinding* b) {
    if (column == 3)
      return r.mask ? SetBindingValue(b, snmp_octets(r.mask), r.mask->size_in_use,
                                      SNMP_TYPE_OCTET_STRING, 0)
                    : SetBindingValue(b, "", 0, SNMP_TYPE_OCTET_STRING, 0);
    if (column == 4) return GetNumber(b, r.family_type, 0);
    return GetCommon(r, column == kStorageColumn, b);
  }
  static int32_t SetColumn(Row& r, uint32_t column, const snmpContainer* v, snmpHandlerRequest* q) {
    if (column == 3) {
      if (v->size_in_use > kMaxMask) return RequestFails(q, 8);
      snmpContainer* mask = r.mask
                                ? snmp_set_value_container(r.mask, snmp_octets(v), v->size_in_use,
                                                           SNMP_TYPE_OCTET_STRING, 0)
                                : snmp_create_value_container(snmp_octets(v), v->size_in_use,
                                                              SNMP_TYPE_OCTET_STRING, 0);
      if (!mask) return RequestFails(q, 13);
      r.mask = mask;
      return SNMP_RC_OK;
    }
    int32_t type = 0;
    IntegerValue(v, &type);
    if (type != SNMP_VIEW_INCLUDED && type != SNMP_VIEW_EXCLUDED) return RequestFails(q, 10);
    r.family_type = static_cast<uint32_t>(type);
    return SNMP_RC_OK;
  }
  static int32_t Report(const Row& r, uint32_t phase) {
    snmpVacmViewConfig c{r.view_name.length, r.view_name.octets, r.subtree,   r.mask,
                         r.family_type,      r.storage_type,     r.row_status};
    return remote_snmp_vacm_view_set(phase, &c);
  }
};

using Groups = ConfigTable<GroupTraits>;
using Accesses = ConfigTable<AccessTraits>;
using Views = ConfigTable<ViewTraits>;

// --- the group's request state and vacmViewSpinLock -----------------------------------

int32_t& LastPhase() {
  static int32_t phase = kPhaseIdle;
  return phase;
}
TestAndIncr& ViewSpinLock() {
  static TestAndIncr lock;
  return lock;
}

void ResetPending() {
  LastPhase() = kPhaseIdle;
  ViewSpinLock().Reset();
  Groups::ResetPending();
  Accesses::ResetPending();
  Views::ResetPending();
}

// --- naming -----------------------------------------------------------------------------

// What a binding's identifier names: the object and where its index starts.
struct Named {
  const Object* object = nullptr;
  uint32_t index_at = 0;
  int32_t fault = 0;  // 0, or: 1 no object sub-identifier, 2 no such object, 3 no instance
};

Named Name(const snmpContainer* oid) {
  Named n;
  const uint32_t* w = snmp_words(oid);
  uint32_t size = oid->size_in_use;
  if (size <= kPrefixLength) {
    n.fault = 1;
    return n;
  }
  uint32_t table = w[kPrefixLength];
  uint32_t at = kPrefixLength + 1;
  if (table == 5) {
    if (size <= at || (w[at] != 1 && w[at] != 2)) {
      n.fault = 2;
      return n;
    }
    if (w[at] == 1) {
      for (const Object& o : Objects())
        if (o.table == Table::kSpinLock) n.object = &o;
      n.fault = size == at + 2 && w[at + 1] == 0 ? 0 : 3;
      return n;
    }
    ++at;
  } else if (table != 1 && table != 2 && table != 4) {
    n.fault = 2;
    return n;
  }
  if (size <= at + 1 || w[at] != 1) {
    n.fault = 2;
    return n;
  }
  uint32_t column = w[at + 1];
  for (const Object& o : Objects()) {
    if (o.table == Table::kSpinLock || o.column != column) continue;
    if (o.path.size() == at - kPrefixLength + 2 &&
        std::equal(o.path.begin(), o.path.end(), w + kPrefixLength))
      n.object = &o;
  }
  if (!n.object) {
    n.fault = 2;
    return n;
  }
  n.index_at = at + 2;
  if (size == n.index_at) n.fault = 3;
  return n;
}

void UndoRequest(snmpHandlerRequest* r) {
  UndoGroupRequest<Groups, Accesses, Views>(r, ResetPending);
}
void Cleanup() {
  Groups::Sweep(1);
  Accesses::Sweep(1);
  Views::Sweep(1);
}
int32_t UndoRemoved(snmpHandlerRequest* r) {
  for (int32_t rc : {Groups::UndoRemoved(r), Accesses::UndoRemoved(r), Views::UndoRemoved(r)})
    if (rc != SNMP_RC_OK) return rc;
  return SNMP_RC_OK;
}

// --- phases -----------------------------------------------------------------------------

bool GetSpinLock(snmpBinding* b) {
  return GetNumber(b, static_cast<uint32_t>(ViewSpinLock().current), 0);
}

int32_t BindingPhase(snmpHandlerRequest* r, snmpBinding* b) {
  const bool get = r->operation == SNMP_OP_GET;
  Named n = Name(b->oid);
  if (n.fault == 1) return get ? snmp_no_such_object(r, b, 0) : RequestFails(r, 6);
  if (n.fault == 2) return get ? snmp_no_such_object(r, b, 0) : RequestFails(r, 11);
  if (n.fault == 3) return get ? snmp_no_such_instance(r, b, 0) : RequestFails(r, 11);
  const uint32_t column = n.object->column;
  switch (n.object->table) {
    case Table::kContext: {
      const uint32_t* w = snmp_words(b->oid) + n.index_at;
      uint32_t count = b->oid->size_in_use - n.index_at;
      DecodedIndex d = DecodeIndex(w, count, GroupTraits::kIndex + 1, 1, n.index_at, false);
      snmpVacmContext* row = nullptr;
      if (d.complete && !d.extra && !d.bad) {
        std::vector<uint8_t> name(d.index.begin() + 1, d.index.end());
        row = snmp_context_lookup(static_cast<uint32_t>(name.size()), name.data());
      }
      if (!get) return RequestFails(r, row ? 7 : 17);
      if (!row) return snmp_no_such_instance(r, b, 0);
      return GetText(b, row->name, kTcAdminString) ? SNMP_RC_OK : RequestFails(r, 5);
    }
    case Table::kGroup:
      return RowPhase<GroupTraits>(r, b, column, n.index_at, &LastPhase(), UndoRequest);
    case Table::kAccess:
      return RowPhase<AccessTraits>(r, b, column, n.index_at, &LastPhase(), UndoRequest);
    case Table::kView:
      // A row created with sub-identifiers after its index (which creation ignores) is
      // found the same way by the phases that follow.
      return RowPhase<ViewTraits>(r, b, column, n.index_at, &LastPhase(), UndoRequest,
                                  r->operation != SNMP_OP_GET);
    case Table::kSpinLock:
      if (get) return GetSpinLock(b) ? SNMP_RC_OK : RequestFails(r, 5);
      return SpinLockPhase(ViewSpinLock(), r, b, &LastPhase(), UndoRequest);
  }
  return RequestFails(r, 5);
}

bool NextBinding(snmpBinding* b, bool* failed);
const ConfigGroup kGroup{kPrefix, kPrefixLength, &LastPhase(), ResetPending,
                         Cleanup, UndoRemoved,   BindingPhase, NextBinding};

// --- get-next ---------------------------------------------------------------------------

// The response identifier: the object's path and the row's index.
bool SetIdentifier(snmpBinding* b, const Object& o, const std::vector<uint32_t>& index) {
  std::vector<uint32_t> tail = o.path;
  tail.insert(tail.end(), index.begin(), index.end());
  return SetSubtreeIdentifier(b, kGroup, tail);
}

// The value of the first instance of an object after the given index (none: from the
// first row); false when the object has none.
template <typename Traits>
bool NextRow(const Object& o, const uint32_t* w, uint32_t n, snmpBinding* b, bool* failed) {
  std::vector<uint32_t> found;
  typename Traits::Row* row = ConfigTable<Traits>::FindNext(
      w, n, kPrefixLength + static_cast<uint32_t>(o.path.size()), &found);
  if (!row) return false;
  *failed = !SetIdentifier(b, o, found) || !Traits::Get(*row, o.column, b);
  return true;
}

// The context whose index comes first after the given one (its index in `best`), or the
// one the index names exactly.
snmpVacmContext* ContextAt(const uint32_t* w, uint32_t n, bool exact, std::vector<uint32_t>* best) {
  snmpVacmContext* found = nullptr;
  for (snmpVacmContext* row : VacmContextRows()) {
    std::vector<uint32_t> index;
    EncodeText(row->name, &index);
    int order = CompareIndex(index, w, n);
    if (exact) {
      if (order == 0 && index.size() == n) return row;
      continue;
    }
    if (order <= 0) continue;
    if (found && CompareIndex(index, best->data(), static_cast<uint32_t>(best->size())) >= 0)
      continue;
    found = row;
    *best = index;
  }
  return found;
}

bool NextContext(const Object& o, const uint32_t* w, uint32_t n, snmpBinding* b, bool* failed) {
  std::vector<uint32_t> best;
  snmpVacmContext* found = ContextAt(w, n, false, &best);
  if (!found) return false;
  *failed = !SetIdentifier(b, o, best) || !GetText(b, found->name, kTcAdminString);
  return true;
}

// The successor of one binding inside the subtree; false when there is none.
bool NextBinding(snmpBinding* b, bool* failed) {
  std::vector<uint32_t> rel;
  if (!RelativeIdentifier(b, kGroup, &rel)) return false;
  for (const Object& o : Objects()) {
    if (o.table == Table::kSpinLock) {
      std::vector<uint32_t> instance = {5, 1, 0};
      if (CompareIndex(instance, rel.data(), static_cast<uint32_t>(rel.size())) <= 0) continue;
      *failed = !SetIdentifier(b, o, {0}) || !GetSpinLock(b);
      return true;
    }
    const uint32_t* rest = nullptr;
    uint32_t count = 0;
    if (!WalkMeets(o.path, rel, &rest, &count)) continue;
    bool got = false;
    switch (o.table) {
      case Table::kContext:
        got = NextContext(o, rest, count, b, failed);
        break;
      case Table::kGroup:
        got = NextRow<GroupTraits>(o, rest, count, b, failed);
        break;
      case Table::kAccess:
        got = NextRow<AccessTraits>(o, rest, count, b, failed);
        break;
      case Table::kView:
        got = NextRow<ViewTraits>(o, rest, count, b, failed);
        break;
      case Table::kSpinLock:
        break;
    }
    if (got) return true;
  }
  return false;
}

}  // namespace

void snmp_vacm_reset_pending() {
  SnmpEngineLock lock(snmp_engine_mutex());
  ResetPending();
}

void snmp_group_sweep(int mode) {
  SnmpEngineLock lock(snmp_engine_mutex());
  Groups::Sweep(mode);
}
void snmp_access_sweep(int mode) {
  SnmpEngineLock lock(snmp_engine_mutex());
  Accesses::Sweep(mode);
}
void snmp_view_sweep(int mode) {
  SnmpEngineLock lock(snmp_engine_mutex());
  Views::Sweep(mode);
}

void snmp_vacm_age() {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmp_group_sweep(0);
  snmp_access_sweep(0);
  snmp_view_sweep(0);
}

int32_t snmp_vacm_handler(snmpHandlerRequest* r) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return ConfigHandler(kGroup, r);
}

snmpVacmContext* find_contextInstance(const snmpContainer* index, int exact) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (index && index->value_rep != SNMP_REP_OID) return nullptr;
  std::vector<uint32_t> found;
  return ContextAt(index ? snmp_words(index) : nullptr, index ? index->size_in_use : 0, exact != 0,
                   &found);
}
snmpVacmGroup* find_groupInstance(const snmpContainer* index, int exact) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return FindInstance<GroupTraits>(index, exact);
}
snmpVacmAccess* find_accessInstance(const snmpContainer* index, int exact) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return FindInstance<AccessTraits>(index, exact);
}
snmpVacmView* find_viewInstance(const snmpContainer* index, int exact) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return FindInstance<ViewTraits>(index, exact);
}
snmpVacmGroup* create_groupInstance(const snmpContainer* index, int32_t* error_status) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return CreateInstance<GroupTraits>(index, error_status);
}
snmpVacmAccess* create_accessInstance(const snmpContainer* index, int32_t* error_status) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return CreateInstance<AccessTraits>(index, error_status);
}
int32_t remote_group_set(snmpVacmGroup* row, uint32_t phase) {
  return ReportInstance<GroupTraits>(row, phase);
}
int32_t remote_access_set(snmpVacmAccess* row, uint32_t phase) {
  return ReportInstance<AccessTraits>(row, phase);
}
int32_t remote_view_set(snmpVacmView* row, uint32_t phase) {
  return ReportInstance<ViewTraits>(row, phase);
}
snmpVacmView* create_viewInstance(const snmpContainer* index, int32_t* error_status) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return CreateInstance<ViewTraits>(index, error_status);
}

int32_t snmp_vacm_init() {
  SnmpEngineLock lock(snmp_engine_mutex());
  int32_t rc = snmp_context_add(0, nullptr);
  ViewSpinLock() = {static_cast<int32_t>(snmp_engine_now() & 0x7fffffff), -1, -1};
  OwnedContainer oid(snmp_create_oid_container_from_array(kPrefix, kPrefixLength));
  if (!oid) return SNMP_RC_OUT_OF_MEMORY;
  if (snmp_register_object(0, oid.get(), snmp_vacm_handler, 0,
                           SNMP_NODE_ESET | SNMP_NODE_CLEANUP) != 0)
    return SNMP_RC_NOK;
  return rc;
}

}  // namespace gnxhost
