// The rows of snmpNotifyTable, snmpNotifyFilterProfileTable and snmpNotifyFilterTable:
// construction with its checks, the ordered lists, the dumps and the filter evaluation.
#include "notify_rows.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_print.h"
#include "owned.h"
#include "row_list.h"
#include "vacm_rows.h"

namespace gnxhost {

void NotifyDeleter::operator()(snmpNotifyEntry* r) const {
  FreeRowText(r->name);
  FreeRowText(r->tag);
  delete r;
}
void FilterProfileDeleter::operator()(snmpNotifyFilterProfileEntry* r) const {
  FreeRowText(r->params_name);
  FreeRowText(r->profile_name);
  delete r;
}
void FilterDeleter::operator()(snmpNotifyFilterEntry* r) const {
  FreeRowText(r->profile_name);
  snmp_free_container(r->subtree);
  snmp_free_container(r->mask);
  delete r;
}

namespace {

constexpr uint32_t kMaxName = 32;
constexpr uint32_t kMaxTag = 255;
constexpr uint32_t kMaxSubtree = 128;
constexpr uint32_t kMaxMask = 16;
constexpr uint8_t kCompleteFlag = 16;

RowList<snmpNotifyEntry, NotifyDeleter>& Notifies() {
  static RowList<snmpNotifyEntry, NotifyDeleter> rows;
  return rows;
}
RowList<snmpNotifyFilterProfileEntry, FilterProfileDeleter>& Profiles() {
  static RowList<snmpNotifyFilterProfileEntry, FilterProfileDeleter> rows;
  return rows;
}
RowList<snmpNotifyFilterEntry, FilterDeleter>& Filters() {
  static RowList<snmpNotifyFilterEntry, FilterDeleter> rows;
  return rows;
}

int32_t& LastError(uint32_t table) {
  static int32_t words[4] = {};
  return words[table < 4 ? table : 0];
}
int32_t Refuse(uint32_t table, int32_t code) {
  LastError(table) = code;
  return code;
}

// An implied index: octet by octet, the shorter first when one starts the other.
int CompareImplied(const snmpOctets& a, const snmpOctets& b) {
  return snmp_compare_octets(&a, &b, 1);
}
// A length-prefixed index: the shorter first, equal lengths by octets.
int CompareCounted(const snmpOctets& a, const snmpOctets& b) {
  return snmp_compare_octets(&a, &b, 0);
}
int CompareSubtree(const snmpContainer* a, const snmpContainer* b) {
  return snmp_oid_compare(a, b, 0);
}
int CompareNotify(const snmpNotifyEntry& a, const snmpNotifyEntry& b) {
  return CompareImplied(a.name, b.name);
}
int CompareProfile(const snmpNotifyFilterProfileEntry& a, const snmpNotifyFilterProfileEntry& b) {
  return CompareImplied(a.params_name, b.params_name);
}
int CompareFilter(const snmpNotifyFilterEntry& a, const snmpNotifyFilterEntry& b) {
  if (int c = CompareCounted(a.profile_name, b.profile_name)) return c;
  return CompareSubtree(a.subtree, b.subtree);
}

bool NameFits(uint32_t length) { return length >= 1 && length <= kMaxName; }
bool Same(const snmpOctets& a, uint32_t length, const uint8_t* octets) {
  return a.length == length && (length == 0 || std::memcmp(a.octets, octets, length) == 0);
}
bool CopyText(snmpOctets& target, const snmpOctets& source) {
  return CopyRowText(target, source.length, source.octets);
}

// The text of an octet string for a dump line (the print helper keeps one buffer).
std::string Text(const snmpOctets& o) { return snmp_octets_text(&o); }

}  // namespace

int32_t snmp_notify_table_error(uint32_t table) { return LastError(table); }

// --- snmpNotifyTable --------------------------------------------------------------------

int32_t snmp_notify_add(const snmpNotifyConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  constexpr uint32_t t = SNMP_NOTIFY_TABLE;
  if (!c || !c->name || (c->tag_length && !c->tag)) return Refuse(t, SNMP_RC_NULL_PTR);
  if (!NameFits(c->name_length)) return Refuse(t, SNMP_RC_INCORRECT_LENGTH);
  if (c->type == SNMP_NOTIFY_INFORM) return Refuse(t, SNMP_RC_NOK);
  if (c->tag_length > kMaxTag) return SNMP_RC_INCORRECT_LENGTH;
  OwnedNotify row(new (std::nothrow) snmpNotifyEntry{});
  if (!row || !CopyRowText(row->name, c->name_length, c->name) ||
      !CopyRowText(row->tag, c->tag_length, c->tag))
    return Refuse(t, SNMP_RC_OUT_OF_MEMORY);
  row->type = c->type;
  row->storage_type = c->storage_type;
  row->row_status = c->row_status;
  row->row_flags = kCompleteFlag;
  return InsertOrdered(Notifies(), std::move(row), CompareNotify);
}

const snmpNotifyEntry* snmp_notify_next(const snmpNotifyEntry* after) {
  SnmpEngineLock lock(snmp_engine_mutex());
  auto& rows = Notifies();
  if (!after) return rows.empty() ? nullptr : rows.front().get();
  for (size_t i = 0; i + 1 < rows.size(); ++i)
    if (rows[i].get() == after) return rows[i + 1].get();
  return nullptr;
}

snmpNotifyEntry* snmp_notify_find(uint32_t length, const uint8_t* name) {
  SnmpEngineLock lock(snmp_engine_mutex());
  for (auto& r : Notifies())
    if (Same(r->name, length, name)) return r.get();
  return nullptr;
}

int32_t snmp_notify_remove(uint32_t length, const uint8_t* name) {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmpNotifyEntry* row = snmp_notify_find(length, name);
  return row && RemoveRow(Notifies(), row) ? SNMP_RC_OK : SNMP_RC_NOT_FOUND;
}

int32_t snmp_notify_clear() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Notifies().clear();
  return SNMP_RC_OK;
}

void snmp_notify_dump() {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmp_print_text("Current snmpNotifyTable:\n");
  for (const auto& r : Notifies())
    snmp_print_text("  entry: %s, Tag: %s, Type: %ld\n", Text(r->name).c_str(),
                    Text(r->tag).c_str(), static_cast<long>(r->type));
}

// --- snmpNotifyFilterProfileTable -------------------------------------------------------

int32_t snmp_notify_filter_profile_add(const snmpNotifyFilterProfileConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  constexpr uint32_t t = SNMP_FILTER_PROFILE_TABLE;
  if (!c || !c->params_name || !c->profile_name) return Refuse(t, SNMP_RC_NULL_PTR);
  if (!NameFits(c->params_name_length) || !NameFits(c->profile_name_length))
    return Refuse(t, SNMP_RC_INCORRECT_LENGTH);
  OwnedFilterProfile row(new (std::nothrow) snmpNotifyFilterProfileEntry{});
  if (!row || !CopyRowText(row->params_name, c->params_name_length, c->params_name) ||
      !CopyRowText(row->profile_name, c->profile_name_length, c->profile_name))
    return Refuse(t, SNMP_RC_OUT_OF_MEMORY);
  row->storage_type = c->storage_type;
  row->row_status = c->row_status;
  row->row_flags = kCompleteFlag;
  return InsertOrdered(Profiles(), std::move(row), CompareProfile);
}

snmpNotifyFilterProfileEntry* snmp_notify_filter_profile_find(uint32_t length,
                                                              const uint8_t* params_name) {
  SnmpEngineLock lock(snmp_engine_mutex());
  for (auto& r : Profiles())
    if (Same(r->params_name, length, params_name)) return r.get();
  return nullptr;
}

int32_t snmp_notify_filter_profile_remove(uint32_t length, const uint8_t* params_name) {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmpNotifyFilterProfileEntry* row = snmp_notify_filter_profile_find(length, params_name);
  return row && RemoveRow(Profiles(), row) ? SNMP_RC_OK : SNMP_RC_NOT_FOUND;
}

void snmp_notify_filter_profile_clear() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Profiles().clear();
}

void snmp_notify_filter_profile_dump() {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmp_print_text("Current snmpNotifyFilterProfileTable:\n");
  for (const auto& r : Profiles())
    snmp_print_text("  entry: %s, profileName: %s\n", Text(r->params_name).c_str(),
                    Text(r->profile_name).c_str());
}

// --- snmpNotifyFilterTable --------------------------------------------------------------

int32_t snmp_notify_filter_add(const snmpNotifyFilterConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  constexpr uint32_t t = SNMP_FILTER_TABLE;
  if (!c || !c->profile_name || !c->subtree) return Refuse(t, SNMP_RC_NULL_PTR);
  if (!NameFits(c->profile_name_length)) return Refuse(t, SNMP_RC_INCORRECT_LENGTH);
  if (c->subtree->value_rep != SNMP_REP_OID || c->subtree->size_in_use < 1 ||
      c->subtree->size_in_use > kMaxSubtree ||
      (c->mask && (c->mask->value_rep != SNMP_REP_OCTETS || c->mask->size_in_use > kMaxMask)))
    return SNMP_RC_INCORRECT_LENGTH;
  OwnedFilter row(new (std::nothrow) snmpNotifyFilterEntry{});
  if (!row || !CopyRowText(row->profile_name, c->profile_name_length, c->profile_name) ||
      !(row->subtree = snmp_copy_container(nullptr, c->subtree)) ||
      (c->mask && !(row->mask = snmp_copy_container(nullptr, c->mask))))
    return Refuse(t, SNMP_RC_OUT_OF_MEMORY);
  row->type = c->type;
  row->storage_type = c->storage_type;
  row->row_status = c->row_status;
  return InsertOrdered(Filters(), std::move(row), CompareFilter);
}

snmpNotifyFilterEntry* snmp_notify_filter_find(uint32_t length, const uint8_t* profile_name,
                                               const snmpContainer* subtree) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!subtree) return nullptr;
  for (auto& r : Filters())
    if (Same(r->profile_name, length, profile_name) && CompareSubtree(r->subtree, subtree) == 0)
      return r.get();
  return nullptr;
}

int32_t snmp_notify_filter_remove(uint32_t length, const uint8_t* profile_name,
                                  const snmpContainer* subtree) {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmpNotifyFilterEntry* row = snmp_notify_filter_find(length, profile_name, subtree);
  return row && RemoveRow(Filters(), row) ? SNMP_RC_OK : SNMP_RC_NOT_FOUND;
}

void snmp_notify_filter_clear() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Filters().clear();
}

void snmp_notify_filter_dump() {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmp_print_text("Current snmpNotifyFilterTable:\n");
  for (const auto& r : Filters()) {
    char* subtree = snmp_oid_to_string(r->subtree);
    snmp_print_text("  entry: %lu.%s.%s\n", static_cast<unsigned long>(r->profile_name.length),
                    Text(r->profile_name).c_str(), subtree ? subtree : "");
    snmp_free_text(subtree);
    if (!r->mask) {
      snmp_print_text("    mask: none,  type: %d\n", static_cast<int>(r->type));
      continue;
    }
    std::string hex;
    char pair[3];
    for (uint32_t i = 0; i < r->mask->size_in_use; ++i) {
      std::snprintf(pair, sizeof pair, "%2.2x", snmp_octets(r->mask)[i]);
      hex += pair;
    }
    snmp_print_text("    mask: '%s'h, type: %d\n", hex.c_str(), static_cast<int>(r->type));
  }
}

int32_t snmp_notify_filter_evaluate(uint32_t length, const uint8_t* profile_name,
                                    const snmpContainer* oid) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!profile_name || !oid) return SNMP_RC_NULL_PTR;
  const snmpNotifyFilterEntry* kept = nullptr;
  uint32_t longest = 0;
  bool in_profile = false;
  for (const auto& r : Filters()) {
    bool ours = Same(r->profile_name, length, profile_name);
    if (in_profile && !ours) break;
    if (!ours || r->row_status != SNMP_ROW_ACTIVE) continue;
    in_profile = true;
    if (!SubtreeMatches(oid, r->subtree, r->mask) || r->subtree->size_in_use < longest) continue;
    kept = r.get();
    longest = r->subtree->size_in_use;
  }
  if (!kept) return SNMP_RC_NOT_FOUND;
  return kept->type == SNMP_FILTER_INCLUDED ? SNMP_RC_OK : SNMP_RC_NOK;
}

// --- the lists for the MIB handler ------------------------------------------------------

std::vector<snmpNotifyEntry*> NotifyRows() { return Snapshot(Notifies()); }
std::vector<snmpNotifyFilterProfileEntry*> FilterProfileRows() { return Snapshot(Profiles()); }
std::vector<snmpNotifyFilterEntry*> FilterRows() { return Snapshot(Filters()); }

bool RemoveNotifyRow(const snmpNotifyEntry* row) { return RemoveRow(Notifies(), row); }
bool RemoveNotifyRow(const snmpNotifyFilterProfileEntry* row) { return RemoveRow(Profiles(), row); }
bool RemoveNotifyRow(const snmpNotifyFilterEntry* row) { return RemoveRow(Filters(), row); }

OwnedNotify CloneNotifyRow(const snmpNotifyEntry& row) {
  OwnedNotify copy(new (std::nothrow) snmpNotifyEntry(row));
  if (!copy) return nullptr;
  copy->name = copy->tag = {};
  if (!CopyText(copy->name, row.name) || !CopyText(copy->tag, row.tag)) return nullptr;
  return copy;
}
OwnedFilterProfile CloneNotifyRow(const snmpNotifyFilterProfileEntry& row) {
  OwnedFilterProfile copy(new (std::nothrow) snmpNotifyFilterProfileEntry(row));
  if (!copy) return nullptr;
  copy->params_name = copy->profile_name = {};
  if (!CopyText(copy->params_name, row.params_name) ||
      !CopyText(copy->profile_name, row.profile_name))
    return nullptr;
  return copy;
}
OwnedFilter CloneNotifyRow(const snmpNotifyFilterEntry& row) {
  OwnedFilter copy(new (std::nothrow) snmpNotifyFilterEntry(row));
  if (!copy) return nullptr;
  copy->profile_name = {};
  copy->subtree = copy->mask = nullptr;
  if (!CopyText(copy->profile_name, row.profile_name) ||
      !(copy->subtree = snmp_copy_container(nullptr, row.subtree)) ||
      (row.mask && !(copy->mask = snmp_copy_container(nullptr, row.mask))))
    return nullptr;
  return copy;
}

int32_t InsertNotifyRow(OwnedNotify row) {
  return InsertOrdered(Notifies(), std::move(row), CompareNotify);
}
int32_t InsertNotifyRow(OwnedFilterProfile row) {
  return InsertOrdered(Profiles(), std::move(row), CompareProfile);
}
int32_t InsertNotifyRow(OwnedFilter row) {
  return InsertOrdered(Filters(), std::move(row), CompareFilter);
}

}  // namespace gnxhost
