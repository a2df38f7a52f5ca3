// The four access-control row lists: contexts, groups, access entries and view families.
// Each list is kept ascending by its table's index; strings compare length first, as
// they do inside an instance identifier.
#include "vacm_rows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_vacm.h"
#include "owned.h"
#include "row_list.h"

namespace gnxhost {

void ContextDeleter::operator()(snmpVacmContext* r) const {
  FreeRowText(r->name);
  delete r;
}
void GroupDeleter::operator()(snmpVacmGroup* r) const {
  FreeRowText(r->security_name);
  FreeRowText(r->group_name);
  delete r;
}
void AccessDeleter::operator()(snmpVacmAccess* r) const {
  for (snmpOctets* o :
       {&r->group_name, &r->context_prefix, &r->read_view, &r->write_view, &r->notify_view})
    FreeRowText(*o);
  delete r;
}
void ViewDeleter::operator()(snmpVacmView* r) const {
  FreeRowText(r->view_name);
  snmp_free_container(r->subtree);
  snmp_free_container(r->mask);
  delete r;
}

namespace {

int32_t& LastError(uint32_t table) {
  static int32_t codes[5] = {};
  return codes[table < 5 ? table : 0];
}

constexpr uint32_t kMaxNameLength = 32;
constexpr uint32_t kMaxSubtreeLength = 128;
constexpr uint32_t kMaxMaskLength = 16;

int Compare(const snmpOctets& a, const snmpOctets& b) { return snmp_compare_octets(&a, &b, 0); }

// Length first, then sub-identifiers: the order of an OID inside an instance identifier.
int CompareSubtree(const snmpContainer* a, const snmpContainer* b) {
  if (a->size_in_use != b->size_in_use) return a->size_in_use < b->size_in_use ? -1 : 1;
  return snmp_oid_compare(a, b, 0);
}

RowList<snmpVacmContext, ContextDeleter>& Contexts() {
  static RowList<snmpVacmContext, ContextDeleter> rows;
  return rows;
}
RowList<snmpVacmGroup, GroupDeleter>& Groups() {
  static RowList<snmpVacmGroup, GroupDeleter> rows;
  return rows;
}
RowList<snmpVacmAccess, AccessDeleter>& Accesses() {
  static RowList<snmpVacmAccess, AccessDeleter> rows;
  return rows;
}
RowList<snmpVacmView, ViewDeleter>& Views() {
  static RowList<snmpVacmView, ViewDeleter> rows;
  return rows;
}

int CompareContext(const snmpVacmContext& a, const snmpVacmContext& b) {
  return Compare(a.name, b.name);
}
int CompareGroup(const snmpVacmGroup& a, const snmpVacmGroup& b) {
  if (a.security_model != b.security_model) return a.security_model < b.security_model ? -1 : 1;
  return Compare(a.security_name, b.security_name);
}
int CompareAccess(const snmpVacmAccess& a, const snmpVacmAccess& b) {
  if (int c = Compare(a.group_name, b.group_name)) return c;
  if (int c = Compare(a.context_prefix, b.context_prefix)) return c;
  if (a.security_model != b.security_model) return a.security_model < b.security_model ? -1 : 1;
  if (a.security_level != b.security_level) return a.security_level < b.security_level ? -1 : 1;
  return 0;
}
int CompareView(const snmpVacmView& a, const snmpVacmView& b) {
  if (int c = Compare(a.view_name, b.view_name)) return c;
  return CompareSubtree(a.subtree, b.subtree);
}

template <typename Row, typename Deleter, typename Cmp>
Row* Find(RowList<Row, Deleter>& rows, const Row& key, Cmp cmp) {
  Row* match = nullptr;
  FindOrdered(rows, key, cmp, &match, static_cast<Row**>(nullptr));
  return match;
}

bool Present(const snmpOctets& o) { return o.length == 0 || o.octets; }
bool NameFits(const snmpOctets& o, uint32_t min) {
  return o.length >= min && o.length <= kMaxNameLength;
}
bool NameFits(uint32_t length, const uint8_t* octets, uint32_t min) {
  return NameFits(snmpOctets{length, const_cast<uint8_t*>(octets)}, min) &&
         Present(snmpOctets{length, const_cast<uint8_t*>(octets)});
}

// What each list needs for the shared row operations of row_list.h: its rows, its order, the
// test that a key can be compared and the test of a row's index before it is linked in.
struct ContextTable {
  using Row = snmpVacmContext;
  static int32_t& Error() { return LastError(SNMP_VACM_CONTEXT_TABLE); }
  static RowList<Row, ContextDeleter>& Rows() { return Contexts(); }
  static int Compare(const Row& a, const Row& b) { return CompareContext(a, b); }
  static bool KeyPresent(const Row& r) { return Present(r.name); }
  static bool IndexFits(const Row& r) { return NameFits(r.name, 0); }
};
struct GroupTable {
  using Row = snmpVacmGroup;
  static int32_t& Error() { return LastError(SNMP_VACM_GROUP_TABLE); }
  static RowList<Row, GroupDeleter>& Rows() { return Groups(); }
  static int Compare(const Row& a, const Row& b) { return CompareGroup(a, b); }
  static bool KeyPresent(const Row& r) { return Present(r.security_name); }
  static bool IndexFits(const Row& r) { return NameFits(r.security_name, 1); }
};
struct AccessTable {
  using Row = snmpVacmAccess;
  static int32_t& Error() { return LastError(SNMP_VACM_ACCESS_TABLE); }
  static RowList<Row, AccessDeleter>& Rows() { return Accesses(); }
  static int Compare(const Row& a, const Row& b) { return CompareAccess(a, b); }
  static bool KeyPresent(const Row& r) {
    return Present(r.group_name) && Present(r.context_prefix);
  }
  static bool IndexFits(const Row& r) {
    return NameFits(r.group_name, 1) && NameFits(r.context_prefix, 0);
  }
};
struct ViewTable {
  using Row = snmpVacmView;
  static int32_t& Error() { return LastError(SNMP_VACM_VIEW_TABLE); }
  static RowList<Row, ViewDeleter>& Rows() { return Views(); }
  static int Compare(const Row& a, const Row& b) { return CompareView(a, b); }
  static bool KeyPresent(const Row& r) {
    return Present(r.view_name) && r.subtree && r.subtree->value_rep == SNMP_REP_OID;
  }
  static bool IndexFits(const Row& r) {
    return NameFits(r.view_name, 1) && r.subtree->size_in_use >= 1 &&
           r.subtree->size_in_use <= kMaxSubtreeLength &&
           (!r.mask || r.mask->size_in_use <= kMaxMaskLength);
  }
};

// The key of a definition: a row whose index fields borrow the definition's octets.
snmpVacmGroup GroupKey(const snmpVacmGroupConfig& c) {
  snmpVacmGroup key{};
  key.security_model = c.security_model;
  key.security_name = {c.security_name_length, const_cast<uint8_t*>(c.security_name)};
  return key;
}
snmpVacmAccess AccessKey(const snmpVacmAccessConfig& c) {
  snmpVacmAccess key{};
  key.group_name = {c.group_name_length, const_cast<uint8_t*>(c.group_name)};
  key.context_prefix = {c.context_prefix_length, const_cast<uint8_t*>(c.context_prefix)};
  key.security_model = c.security_model;
  key.security_level = c.security_level;
  return key;
}
snmpVacmView ViewKey(const snmpVacmViewConfig& c) {
  snmpVacmView key{};
  key.view_name = {c.view_name_length, const_cast<uint8_t*>(c.view_name)};
  key.subtree = const_cast<snmpContainer*>(c.subtree);
  return key;
}

}  // namespace

int32_t snmp_vacm_table_error(uint32_t table) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return table >= 1 && table <= 4 ? LastError(table) : SNMP_RC_OK;
}

// --- vacmContextTable -------------------------------------------------------------------

snmpVacmContext* snmp_context_new(uint32_t length, const uint8_t* name) {
  SnmpEngineLock lock(snmp_engine_mutex());
  std::unique_ptr<snmpVacmContext, ContextDeleter> row;
  int32_t rc = SNMP_RC_OK;
  if (length != 0 && !name)
    rc = SNMP_RC_NULL_PTR;
  else if (!NameFits(length, name, 0))
    rc = SNMP_RC_INCORRECT_LENGTH;
  else if (row.reset(new snmpVacmContext{}); !CopyRowText(row->name, length, name))
    rc = SNMP_RC_OUT_OF_MEMORY;
  return TableBuilt<ContextTable>(rc, std::move(row));
}
void snmp_context_free(snmpVacmContext* row) {
  if (row) ContextDeleter()(row);
}
int32_t snmp_context_insert(snmpVacmContext* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableInsert<ContextTable>(row);
}
int32_t snmp_context_add(uint32_t length, const uint8_t* name) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableAdd<ContextTable>(snmp_context_new(length, name), snmp_context_free);
}
int32_t snmp_context_find(const snmpVacmContext* key, snmpVacmContext** match,
                          snmpVacmContext** preceding) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFind<ContextTable>(key, match, preceding);
}
snmpVacmContext* snmp_context_lookup(uint32_t length, const uint8_t* name) {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmpVacmContext key{{length, const_cast<uint8_t*>(name)}};
  return Find(Contexts(), key, CompareContext);
}
int32_t snmp_context_remove(const snmpVacmContext* key) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableRemove<ContextTable>(key);
}
void snmp_context_remove_config(uint32_t length, const uint8_t* name) {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmpVacmContext key{{length, const_cast<uint8_t*>(name)}};
  TableRemove<ContextTable>(&key);
}
snmpVacmContext* snmp_context_first() {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFirst<ContextTable>();
}
int32_t snmp_context_clear() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Contexts().clear();
  return SNMP_RC_OK;
}

// --- vacmSecurityToGroupTable -----------------------------------------------------------

snmpVacmGroup* snmp_group_new(const snmpVacmGroupConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  OwnedGroup row;
  int32_t rc = SNMP_RC_OK;
  if (!c || (c->security_name_length && !c->security_name) ||
      (c->group_name_length && !c->group_name))
    rc = SNMP_RC_NULL_PTR;
  else if (!NameFits(c->security_name_length, c->security_name, 1) ||
           !NameFits(c->group_name_length, c->group_name, 1))
    rc = SNMP_RC_INCORRECT_LENGTH;
  else if (row.reset(new snmpVacmGroup{});
           !CopyRowText(row->security_name, c->security_name_length, c->security_name) ||
           !CopyRowText(row->group_name, c->group_name_length, c->group_name))
    rc = SNMP_RC_OUT_OF_MEMORY;
  if (rc == SNMP_RC_OK) {
    row->security_model = c->security_model;
    row->storage_type = c->storage_type;
    row->row_status = c->row_status;
    row->row_flags = kSnmpRowComplete;
  }
  return TableBuilt<GroupTable>(rc, std::move(row));
}
void snmp_group_free(snmpVacmGroup* row) {
  if (row) GroupDeleter()(row);
}
int32_t snmp_group_insert(snmpVacmGroup* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableInsert<GroupTable>(row);
}
int32_t snmp_group_add(const snmpVacmGroupConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableAdd<GroupTable>(snmp_group_new(c), snmp_group_free);
}
int32_t snmp_group_find(const snmpVacmGroup* key, snmpVacmGroup** match,
                        snmpVacmGroup** preceding) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFind<GroupTable>(key, match, preceding);
}
snmpVacmGroup* snmp_group_lookup(int32_t security_model, uint32_t length, const uint8_t* name) {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmpVacmGroup key{};
  key.security_model = security_model;
  key.security_name = {length, const_cast<uint8_t*>(name)};
  return Find(Groups(), key, CompareGroup);
}
int32_t snmp_group_remove(const snmpVacmGroup* key) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableRemove<GroupTable>(key);
}
void snmp_group_remove_config(const snmpVacmGroupConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!c) return;
  snmpVacmGroup key = GroupKey(*c);
  TableRemove<GroupTable>(&key);
}
snmpVacmGroup* snmp_group_first() {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFirst<GroupTable>();
}
int32_t snmp_group_clear() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Groups().clear();
  return SNMP_RC_OK;
}

// --- vacmAccessTable --------------------------------------------------------------------

snmpVacmAccess* snmp_access_new(const snmpVacmAccessConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  OwnedAccess row;
  int32_t rc = SNMP_RC_OK;
  if (!c || !c->group_name || (c->context_prefix_length && !c->context_prefix))
    rc = SNMP_RC_NULL_PTR;
  else if (!NameFits(c->group_name_length, c->group_name, 1) ||
           !NameFits(c->context_prefix_length, c->context_prefix, 0) ||
           !NameFits(c->read_view_length, c->read_view, 0) ||
           !NameFits(c->write_view_length, c->write_view, 0) ||
           !NameFits(c->notify_view_length, c->notify_view, 0))
    rc = SNMP_RC_INCORRECT_LENGTH;
  else if (row.reset(new snmpVacmAccess{});
           !CopyRowText(row->group_name, c->group_name_length, c->group_name) ||
           !CopyRowText(row->context_prefix, c->context_prefix_length, c->context_prefix) ||
           !CopyRowText(row->read_view, c->read_view_length, c->read_view) ||
           !CopyRowText(row->write_view, c->write_view_length, c->write_view) ||
           !CopyRowText(row->notify_view, c->notify_view_length, c->notify_view))
    rc = SNMP_RC_OUT_OF_MEMORY;
  if (rc == SNMP_RC_OK) {
    row->security_model = c->security_model;
    row->security_level = c->security_level;
    row->context_match = c->context_match ? c->context_match : 1;
    row->storage_type = c->storage_type;
    row->row_status = c->row_status;
    row->row_flags = kSnmpRowComplete;
  }
  return TableBuilt<AccessTable>(rc, std::move(row));
}
void snmp_access_free(snmpVacmAccess* row) {
  if (row) AccessDeleter()(row);
}
int32_t snmp_access_insert(snmpVacmAccess* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableInsert<AccessTable>(row);
}
int32_t snmp_access_add(const snmpVacmAccessConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableAdd<AccessTable>(snmp_access_new(c), snmp_access_free);
}
int32_t snmp_access_find(const snmpVacmAccess* key, snmpVacmAccess** match,
                         snmpVacmAccess** preceding) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFind<AccessTable>(key, match, preceding);
}
snmpVacmAccess* snmp_access_lookup(const snmpOctets* group_name, const snmpOctets* context_prefix,
                                   int32_t security_model, int32_t security_level) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!group_name || !context_prefix) return nullptr;
  snmpVacmAccess key{};
  key.group_name = *group_name;
  key.context_prefix = *context_prefix;
  key.security_model = security_model;
  key.security_level = security_level;
  return Find(Accesses(), key, CompareAccess);
}
int32_t snmp_access_remove(const snmpVacmAccess* key) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableRemove<AccessTable>(key);
}
void snmp_access_remove_config(const snmpVacmAccessConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!c) return;
  snmpVacmAccess key = AccessKey(*c);
  TableRemove<AccessTable>(&key);
}
snmpVacmAccess* snmp_access_first() {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFirst<AccessTable>();
}
int32_t snmp_access_clear() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Accesses().clear();
  return SNMP_RC_OK;
}

// --- vacmViewTreeFamilyTable ------------------------------------------------------------

snmpVacmView* snmp_view_new(const snmpVacmViewConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  OwnedView row;
  int32_t rc = SNMP_RC_OK;
  if (!c || !c->subtree || !c->view_name)
    rc = SNMP_RC_NULL_PTR;
  else if (c->subtree->value_rep != SNMP_REP_OID)
    rc = SNMP_RC_INVALID_OID;
  else if (!NameFits(c->view_name_length, c->view_name, 1) || c->subtree->size_in_use == 0 ||
           c->subtree->size_in_use > kMaxSubtreeLength ||
           (c->mask &&
            (c->mask->value_rep != SNMP_REP_OCTETS || c->mask->size_in_use > kMaxMaskLength)))
    rc = SNMP_RC_INCORRECT_LENGTH;
  else if (row.reset(new snmpVacmView{});
           !CopyRowText(row->view_name, c->view_name_length, c->view_name) ||
           !(row->subtree = snmp_copy_container(nullptr, c->subtree)))
    rc = SNMP_RC_OUT_OF_MEMORY;
  else if (c->mask && !(row->mask = snmp_copy_container(nullptr, c->mask)))
    rc = SNMP_RC_NOK;
  if (rc == SNMP_RC_OK) {
    row->family_type = c->family_type;
    row->storage_type = c->storage_type;
    row->row_status = c->row_status;
    row->row_flags = kSnmpRowComplete;
  }
  return TableBuilt<ViewTable>(rc, std::move(row));
}
void snmp_view_free(snmpVacmView* row) {
  if (row) ViewDeleter()(row);
}
int32_t snmp_view_insert(snmpVacmView* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableInsert<ViewTable>(row);
}
int32_t snmp_view_add(const snmpVacmViewConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableAdd<ViewTable>(snmp_view_new(c), snmp_view_free);
}
int32_t snmp_view_find(const snmpVacmView* key, snmpVacmView** match, snmpVacmView** preceding) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFind<ViewTable>(key, match, preceding);
}
snmpVacmView* snmp_view_lookup(const snmpOctets* view_name, const snmpContainer* subtree) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!view_name || !subtree || subtree->value_rep != SNMP_REP_OID) return nullptr;
  snmpVacmView key{};
  key.view_name = *view_name;
  key.subtree = const_cast<snmpContainer*>(subtree);
  return Find(Views(), key, CompareView);
}
int32_t snmp_view_remove(const snmpVacmView* key) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableRemove<ViewTable>(key);
}
void snmp_view_remove_config(const snmpVacmViewConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!c) return;
  snmpVacmView key = ViewKey(*c);
  TableRemove<ViewTable>(&key);
}
snmpVacmView* snmp_view_first() {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFirst<ViewTable>();
}
int32_t snmp_view_clear() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Views().clear();
  return SNMP_RC_OK;
}

size_t snmp_vacm_view_count() {
  SnmpEngineLock lock(snmp_engine_mutex());
  return Views().size();
}
const snmpVacmView* snmp_vacm_view_at(size_t index) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return Views()[index].get();
}

namespace {

bool CopyText(snmpOctets& target, const snmpOctets& source) {
  return CopyRowText(target, source.length, source.octets);
}

}  // namespace

std::vector<snmpVacmContext*> VacmContextRows() {
  SnmpEngineLock lock(snmp_engine_mutex());
  return Snapshot(Contexts());
}
std::vector<snmpVacmGroup*> VacmGroupRows() {
  SnmpEngineLock lock(snmp_engine_mutex());
  return Snapshot(Groups());
}
std::vector<snmpVacmAccess*> VacmAccessRows() {
  SnmpEngineLock lock(snmp_engine_mutex());
  return Snapshot(Accesses());
}
std::vector<snmpVacmView*> VacmViewRows() {
  SnmpEngineLock lock(snmp_engine_mutex());
  return Snapshot(Views());
}

bool RemoveVacmRow(const snmpVacmGroup* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return RemoveRow(Groups(), row);
}
bool RemoveVacmRow(const snmpVacmAccess* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return RemoveRow(Accesses(), row);
}
bool RemoveVacmRow(const snmpVacmView* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return RemoveRow(Views(), row);
}

OwnedGroup CloneVacmRow(const snmpVacmGroup& row) {
  OwnedGroup copy(new snmpVacmGroup(row));
  copy->security_name = {};
  copy->group_name = {};
  if (!CopyText(copy->security_name, row.security_name) ||
      !CopyText(copy->group_name, row.group_name))
    return nullptr;
  return copy;
}

OwnedAccess CloneVacmRow(const snmpVacmAccess& row) {
  OwnedAccess copy(new snmpVacmAccess(row));
  snmpOctets* fields[] = {&copy->group_name, &copy->context_prefix, &copy->read_view,
                          &copy->write_view, &copy->notify_view};
  const snmpOctets* from[] = {&row.group_name, &row.context_prefix, &row.read_view, &row.write_view,
                              &row.notify_view};
  for (snmpOctets* f : fields) *f = {};
  for (size_t i = 0; i < 5; ++i)
    if (!CopyText(*fields[i], *from[i])) return nullptr;
  return copy;
}

OwnedView CloneVacmRow(const snmpVacmView& row) {
  OwnedView copy(new snmpVacmView(row));
  copy->view_name = {};
  copy->subtree = nullptr;
  copy->mask = nullptr;
  if (!CopyText(copy->view_name, row.view_name)) return nullptr;
  if (!(copy->subtree = snmp_copy_container(nullptr, row.subtree))) return nullptr;
  if (row.mask && !(copy->mask = snmp_copy_container(nullptr, row.mask))) return nullptr;
  return copy;
}

int32_t InsertVacmRow(OwnedGroup row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return InsertOrdered(Groups(), std::move(row), CompareGroup);
}
int32_t InsertVacmRow(OwnedAccess row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return InsertOrdered(Accesses(), std::move(row), CompareAccess);
}
int32_t InsertVacmRow(OwnedView row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return InsertOrdered(Views(), std::move(row), CompareView);
}

}  // namespace gnxhost
