// The configuration change list: entries in the order of loading and of first reports,
// each with the committed and the pending copy of one row.
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_print.h"
#include "gnxhost/snmp_registry.h"
#include "notify_rows.h"
#include "target_rows.h"
#include "usm_rows.h"
#include "vacm_rows.h"

namespace gnxhost {
namespace {

// Keeps configuration rows in a list in which an entry can hold a committed copy, a pending copy
// or both. snmp_dynconf_init must come first; snmp_dynconf_load then adds committed rows with
// their configuration text. Each remote_*_set function turns its record into a row and hands it to
// Report, which picks by phase and status: an eset stages a pending copy, a commit promotes it, a
// delete or undo removes or restores an entry. Overloads of SameKey, Fits, CloneRow, ClearStatus
// and StoredForm adapt the shared templates to the row types. The public functions take the engine
// lock; the helpers rely on it.
constexpr size_t kMaxConfigText = 512;
// CopyOf returns this when Fits refuses a row, and Report looks for it when undoing.
constexpr int32_t kDoesNotFit = 5;
// The two RowStatus values that change the list, active and destroy.
constexpr int32_t kActive = 1;
constexpr int32_t kDestroy = 6;

using Copy =
    std::variant<std::monostate, OwnedUser, OwnedGroup, OwnedView, OwnedAccess, OwnedAddr,
                 OwnedParams, OwnedNotify, OwnedFilterProfile, OwnedFilter, OwnedCommunity>;

// One row of one table. Its type and the alternative in the two copies must agree, since Held
// finds a row by its C++ type. A loaded row starts as committed, a reported one as pending.
struct Entry {
  uint32_t type;
  Copy committed;
  Copy pending;
  // The line the row was loaded from. It is null for entries made by a report and is not rewritten
  // when a new copy is committed.
  std::unique_ptr<std::string> text;
  // Set to 1 once a commit has replaced the committed copy, which means text may no longer
  // describe the row.
  uint32_t changed = 0;
};

struct ChangeList {
  std::vector<Entry> entries;
  // Set by a committed update or delete, not by loading or by forgetting a created row. It stays
  // set for the life of the list.
  bool changed = false;
};

// Null until snmp_dynconf_init and again after snmp_dynconf_free_all; that is how the reporters
// tell that the host keeps no list.
std::unique_ptr<ChangeList>& List() {
  static std::unique_ptr<ChangeList> list;
  return list;
}

int Compare(const snmpOctets& a, const snmpOctets& b) { return snmp_compare_octets(&a, &b, 1); }

// The overloads compare the fields that identify a row in its table and nothing else, so a changed
// row still finds its entry. A user is known by engine and name together: the same name under two
// engines makes two users.
bool SameKey(const snmpUsmUser& a, const snmpUsmUser& b) {
  return Compare(a.engine_id, b.engine_id) == 0 && Compare(a.user_name, b.user_name) == 0;
}
bool SameKey(const snmpTargetAddr& a, const snmpTargetAddr& b) {
  return Compare(a.name, b.name) == 0;
}
bool SameKey(const snmpTargetParams& a, const snmpTargetParams& b) {
  return Compare(a.name, b.name) == 0;
}
// The index is the key, so two rows may carry the same community name.
bool SameKey(const snmpCommunityRow& a, const snmpCommunityRow& b) {
  return Compare(a.index, b.index) == 0;
}
bool SameKey(const snmpNotifyEntry& a, const snmpNotifyEntry& b) {
  return Compare(a.name, b.name) == 0;
}
bool SameKey(const snmpNotifyFilterProfileEntry& a, const snmpNotifyFilterProfileEntry& b) {
  return Compare(a.params_name, b.params_name) == 0;
}
bool SameKey(const snmpNotifyFilterEntry& a, const snmpNotifyFilterEntry& b) {
  return Compare(a.profile_name, b.profile_name) == 0 &&
         snmp_oid_compare(a.subtree, b.subtree, 0) == 0;
}
bool SameKey(const snmpVacmGroup& a, const snmpVacmGroup& b) {
  return a.security_model == b.security_model && Compare(a.security_name, b.security_name) == 0;
}
// Lengths are compared too, so subtrees of different length never count as the same view.
bool SameKey(const snmpVacmView& a, const snmpVacmView& b) {
  return Compare(a.view_name, b.view_name) == 0 && snmp_oid_compare(a.subtree, b.subtree, 0) == 0 &&
         a.subtree->size_in_use == b.subtree->size_in_use;
}
// All four parts matter: one group can have separate rows for each context prefix, security model
// and level.
bool SameKey(const snmpVacmAccess& a, const snmpVacmAccess& b) {
  return Compare(a.group_name, b.group_name) == 0 &&
         Compare(a.context_prefix, b.context_prefix) == 0 && a.security_model == b.security_model &&
         a.security_level == b.security_level;
}

// The row a definition record names, its strings borrowed. A user record's keys are
// copied into the row on the stack; the caller wipes them.
uint32_t ProtocolNumber(const char* text) {
  if (!text) return 1;
  const char* dot = std::strrchr(text, '.');
  return dot ? static_cast<uint32_t>(std::strtoul(dot + 1, nullptr, 10)) : 0;
}
// The row starts zeroed, so fields the record lacks, such as the requested status, are 0. The
// strings still belong to the record, which must outlive the row.
snmpUsmUser RowOf(const snmpUsmUserConfig& c) {
  snmpUsmUser r{};
  r.engine_id = {c.engine_id_length, const_cast<uint8_t*>(c.engine_id)};
  r.user_name = {c.user_name_length, const_cast<uint8_t*>(c.user_name)};
  if (c.auth_key_localized) r.key_flags |= SNMP_USM_AUTH_KEY_LOCALIZED;
  if (c.priv_key_localized) r.key_flags |= SNMP_USM_PRIV_KEY_LOCALIZED;
  // One array holds both keys: octets 0 to 19 for authentication, 20 to 39 for privacy.
  std::memcpy(r.keys, c.auth_key, 20);
  std::memcpy(r.keys + 20, c.priv_key, 20);
  r.auth_protocol = ProtocolNumber(c.auth_protocol);
  r.priv_protocol = ProtocolNumber(c.priv_protocol);
  r.storage_type = c.storage_type;
  r.row_status = c.row_status;
  return r;
}
snmpTargetAddr RowOf(const snmpTargetAddrConfig& c) {
  snmpTargetAddr r{};
  r.name = {c.name_length, const_cast<uint8_t*>(c.name)};
  // Without an address the row keeps the zeroed one.
  if (c.address) r.address = *c.address;
  r.timeout = c.timeout;
  r.retry_count = c.retry_count;
  r.tag_list = {c.tag_list_length, const_cast<uint8_t*>(c.tag_list)};
  r.params = {c.params_length, const_cast<uint8_t*>(c.params)};
  r.storage_type = c.storage_type;
  r.row_status = c.row_status;
  r.mms = c.mms;
  return r;
}
snmpTargetParams RowOf(const snmpTargetParamsConfig& c) {
  snmpTargetParams r{};
  r.name = {c.name_length, const_cast<uint8_t*>(c.name)};
  r.mp_model = c.mp_model;
  r.security_model = c.security_model;
  r.security_name = {c.security_name_length, const_cast<uint8_t*>(c.security_name)};
  r.security_level = c.security_level;
  r.storage_type = c.storage_type;
  r.row_status = c.row_status;
  return r;
}
snmpCommunityRow RowOf(const snmpCommunityConfig& c) {
  snmpCommunityRow r{};
  r.index = {c.index_length, const_cast<uint8_t*>(c.index)};
  r.name = {c.name_length, const_cast<uint8_t*>(c.name)};
  r.security_name = {c.security_name_length, const_cast<uint8_t*>(c.security_name)};
  r.context_engine_id = {c.context_engine_id_length, const_cast<uint8_t*>(c.context_engine_id)};
  r.context_name = {c.context_name_length, const_cast<uint8_t*>(c.context_name)};
  r.transport_tag = {c.transport_tag_length, const_cast<uint8_t*>(c.transport_tag)};
  r.storage_type = c.storage_type;
  r.row_status = c.row_status;
  return r;
}
snmpNotifyEntry RowOf(const snmpNotifyConfig& c) {
  snmpNotifyEntry r{};
  r.name = {c.name_length, const_cast<uint8_t*>(c.name)};
  r.tag = {c.tag_length, const_cast<uint8_t*>(c.tag)};
  r.type = c.type;
  r.storage_type = c.storage_type;
  r.row_status = c.row_status;
  return r;
}
snmpNotifyFilterProfileEntry RowOf(const snmpNotifyFilterProfileConfig& c) {
  snmpNotifyFilterProfileEntry r{};
  r.params_name = {c.params_name_length, const_cast<uint8_t*>(c.params_name)};
  r.profile_name = {c.profile_name_length, const_cast<uint8_t*>(c.profile_name)};
  r.storage_type = c.storage_type;
  r.row_status = c.row_status;
  return r;
}
snmpNotifyFilterEntry RowOf(const snmpNotifyFilterConfig& c) {
  snmpNotifyFilterEntry r{};
  r.profile_name = {c.profile_name_length, const_cast<uint8_t*>(c.profile_name)};
  // Both containers are borrowed like the strings; the row must not free them.
  r.subtree = const_cast<snmpContainer*>(c.subtree);
  r.mask = const_cast<snmpContainer*>(c.mask);
  r.type = c.type;
  r.storage_type = c.storage_type;
  r.row_status = c.row_status;
  return r;
}
snmpVacmGroup RowOf(const snmpVacmGroupConfig& c) {
  snmpVacmGroup r{};
  r.security_model = c.security_model;
  r.security_name = {c.security_name_length, const_cast<uint8_t*>(c.security_name)};
  r.group_name = {c.group_name_length, const_cast<uint8_t*>(c.group_name)};
  r.storage_type = c.storage_type;
  r.row_status = c.row_status;
  return r;
}
snmpVacmView RowOf(const snmpVacmViewConfig& c) {
  snmpVacmView r{};
  r.view_name = {c.view_name_length, const_cast<uint8_t*>(c.view_name)};
  r.subtree = const_cast<snmpContainer*>(c.subtree);
  r.mask = const_cast<snmpContainer*>(c.mask);
  r.family_type = c.family_type;
  r.storage_type = c.storage_type;
  r.row_status = c.row_status;
  return r;
}
snmpVacmAccess RowOf(const snmpVacmAccessConfig& c) {
  snmpVacmAccess r{};
  r.group_name = {c.group_name_length, const_cast<uint8_t*>(c.group_name)};
  r.context_prefix = {c.context_prefix_length, const_cast<uint8_t*>(c.context_prefix)};
  r.security_model = c.security_model;
  r.security_level = c.security_level;
  r.context_match = c.context_match;
  r.read_view = {c.read_view_length, const_cast<uint8_t*>(c.read_view)};
  r.write_view = {c.write_view_length, const_cast<uint8_t*>(c.write_view)};
  r.notify_view = {c.notify_view_length, const_cast<uint8_t*>(c.notify_view)};
  r.storage_type = c.storage_type;
  r.row_status = c.row_status;
  return r;
}

// What a configuration line can hold: the key's names and the mandatory ones non-empty.
bool Fits(const snmpUsmUser& r) { return r.user_name.length != 0; }
// A tag field holds one tag: without blanks, tabs, returns or vertical tabs.
bool OneTag(const snmpOctets& tag) {
  for (uint32_t i = 0; i < tag.length; ++i) {
    uint8_t c = tag.octets[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\v') return false;
  }
  return true;
}
// The tag list may be empty, while the name and the parameters' name may not.
bool Fits(const snmpTargetAddr& r) {
  return OneTag(r.tag_list) && r.name.length && r.params.length;
}
// A community line names the local engine's context, the default context ("-" in the
// line), a community of at most 32 octets and one tag.
bool Fits(const snmpCommunityRow& r) {
  // The local engine ID is fetched on each call, so a row is judged by the ID in force at that
  // moment.
  uint32_t local_length = 0;
  const uint8_t* local = snmp_local_engine_id(&local_length);
  // The lengths must match before the octets are compared, and an empty ID skips memcmp, which
  // must not get a null pointer.
  const bool local_engine =
      r.context_engine_id.length == local_length &&
      (local_length == 0 || std::memcmp(r.context_engine_id.octets, local, local_length) == 0);
  const bool default_context =
      r.context_name.length == 0 || (r.context_name.length == 1 && r.context_name.octets[0] == '-');
  return r.index.length && r.name.length && r.name.length <= 32 && r.security_name.length &&
         local_engine && default_context && OneTag(r.transport_tag);
}
bool Fits(const snmpTargetParams& r) { return r.name.length && r.security_name.length; }
bool Fits(const snmpVacmGroup& r) { return r.security_name.length && r.group_name.length; }
bool Fits(const snmpVacmView& r) { return r.view_name.length && r.subtree; }
bool Fits(const snmpVacmAccess& r) { return r.group_name.length != 0; }
bool Fits(const snmpNotifyEntry& r) { return r.name.length != 0; }
bool Fits(const snmpNotifyFilterProfileEntry& r) {
  return r.params_name.length && r.profile_name.length;
}
bool Fits(const snmpNotifyFilterEntry& r) { return r.profile_name.length && r.subtree; }

OwnedUser CloneRow(const snmpUsmUser& r) { return CloneUsmUser(r); }
OwnedAddr CloneRow(const snmpTargetAddr& r) { return CloneTargetRow(r); }
OwnedParams CloneRow(const snmpTargetParams& r) { return CloneTargetRow(r); }
OwnedNotify CloneRow(const snmpNotifyEntry& r) { return CloneNotifyRow(r); }
OwnedCommunity CloneRow(const snmpCommunityRow& r) { return CloneCommunityRow(r); }
OwnedFilterProfile CloneRow(const snmpNotifyFilterProfileEntry& r) { return CloneNotifyRow(r); }
OwnedFilter CloneRow(const snmpNotifyFilterEntry& r) { return CloneNotifyRow(r); }
// Takes the group, view and access rows; for the other types the plain overloads above are an
// exact match and win over a template.
template <typename Row>
auto CloneRow(const Row& r) {
  return CloneVacmRow(r);
}

// A copy keeps every field but the status and the request's marks.
void ClearStatus(snmpUsmUser& r) {
  r.row_status = 0;
  r.requested_row_status = 0;
  r.set_flags = 0;
}
template <typename Row>
void ClearStatus(Row& r) {
  r.row_status = 0;
  r.requested_status = 0;
  r.row_flags = 0;
}

// The default context, "-" in a configuration line, is kept as the empty name.
void StoredForm(snmpCommunityRow& r) {
  r.context_name.length = 0;
  if (r.context_name.octets) r.context_name.octets[0] = 0;
}
template <typename Row>
void StoredForm(Row&) {}

template <typename Row>
int32_t CopyOf(const Row& row, Copy* out) {
  if (!Fits(row)) return kDoesNotFit;
  auto copy = CloneRow(row);
  if (!copy) return SNMP_RC_OUT_OF_MEMORY;
  ClearStatus(*copy);
  StoredForm(*copy);
  *out = std::move(copy);
  return SNMP_RC_OK;
}

template <typename Row>
const Row* Held(const Copy& c) {
  using Owned = decltype(CloneRow(std::declval<const Row&>()));
  const Owned* p = std::get_if<Owned>(&c);
  return p ? p->get() : nullptr;
}

template <typename Row>
int32_t UpdateConfig(uint32_t type, uint32_t phase, const Row& row) {
  ChangeList& list = *List();
  if (phase == SNMP_OP_COMMIT) {
    for (Entry& e : list.entries) {
      // Matched on the pending copy, because a new row has no committed one yet.
      const Row* pending = Held<Row>(e.pending);
      if (e.type != type || !pending || !SameKey(*pending, row)) continue;
      e.committed = std::move(e.pending);
      // A moved-from variant still names its old alternative, so it is emptied by hand; a
      // non-empty pending copy means a staged change.
      e.pending = std::monostate{};
      e.changed = 1;
      list.changed = true;
      return SNMP_RC_OK;
    }
    return SNMP_RC_NOK;
  }
  // The copy is made before the search, so a row that does not fit or cannot be cloned leaves the
  // list alone.
  Copy copy;
  if (int32_t rc = CopyOf(row, &copy)) return rc;
  for (Entry& e : list.entries) {
    // The committed key identifies an entry, and the pending one stands in for an entry not
    // committed so far.
    const Row* held = Held<Row>(e.committed);
    if (!held) held = Held<Row>(e.pending);
    if (e.type != type || !held || !SameKey(*held, row)) continue;
    // A second eset for the same key replaces the first staged copy instead of adding an entry.
    // The committed copy stays visible until the commit.
    e.pending = std::move(copy);
    return SNMP_RC_OK;
  }
  // The key is new: the entry goes to the end with nothing committed and no text.
  list.entries.push_back(Entry{type, std::monostate{}, std::move(copy), nullptr, 0});
  return SNMP_RC_OK;
}

template <typename Row>
int32_t DeleteFromConfigList(uint32_t type, const Row& row, uint32_t phase) {
  ChangeList& list = *List();
  for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
    const Row* committed = Held<Row>(it->committed);
    if (it->type != type || !committed || !SameKey(*committed, row)) continue;
    if (phase == SNMP_OP_COMMIT) {
      // erase invalidates the iterator, so the function returns without going on with the loop.
      list.entries.erase(it);
      list.changed = true;
    }
    return SNMP_RC_OK;
  }
  return SNMP_RC_OK;
}

// The undo of a row the request created (its saved copy has no status): the row did not
// exist before, so neither does its entry, whether the request's eset left it pending or
// its commit already promoted it.
template <typename Row>
int32_t ForgetCreated(uint32_t type, const Row& row) {
  ChangeList& list = *List();
  for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
    // A promoted entry has its row in committed and an empty pending copy, one that was only
    // staged has it the other way round; looking at both covers the two cases.
    const Row* held = Held<Row>(it->committed);
    if (!held) held = Held<Row>(it->pending);
    if (it->type != type || !held || !SameKey(*held, row)) continue;
    list.entries.erase(it);
    return SNMP_RC_OK;
  }
  return SNMP_RC_OK;
}

// The first trace line of each reporter, by table type.
const char* ReporterLine(uint32_t type) {
  switch (type) {
    case SNMP_DYNCONF_USM_USER:
      return "Dyn.Conf: remote_snmp_usm_set invoked\n";
    case SNMP_DYNCONF_VACM_GROUP:
      return "Dyn.Conf: remote_snmp_vacm_group_set invoked\n";
    case SNMP_DYNCONF_VACM_VIEW:
      return "Dyn.Conf: remote_snmp_vacm_view_set invoked\n";
    case SNMP_DYNCONF_VACM_ACCESS:
      return "Dyn.Conf: remote_snmp_vacm_access_set invoked\n";
    case SNMP_DYNCONF_NOTIFY:
      return "Dyn.Conf: remote_snmp_notify_set invoked\n";
    case SNMP_DYNCONF_TARGET_ADDR:
      return "Dyn.Conf: remote_snmp_target_addr_set invoked\n";
    case SNMP_DYNCONF_TARGET_PARAMS:
      return "Dyn.Conf: remote_snmp_target_params_set invoked\n";
    case SNMP_DYNCONF_NOTIFY_FILTER_PROFILE:
      return "Dyn.Conf: remote_snmp_notify_filter_profile set\n";
    case SNMP_DYNCONF_NOTIFY_FILTER:
      return "Dyn.Conf: remote_snmp_notify_filter set invoked\n";
    // Catches the community type along with any type not named above.
    default:
      return "Dyn.Conf: remote_snmp_community set invoked\n";
  }
}

// The trace names the phase, the status and the outcome, never a row's content (user
// keys and community names among it).
template <typename Row>
int32_t Report(uint32_t type, uint32_t phase, const Row& row) {
  const bool user = type == SNMP_DYNCONF_USM_USER;
  snmp_config_trace("%s", ReporterLine(type));
  snmp_config_trace("Dyn. Conf: operation : %d Status : %d\n", static_cast<int>(phase),
                    static_cast<int>(row.row_status));
  // A host that keeps no list has nothing to record.
  if (!List()) return SNMP_RC_OK;
  // Status 0 marks a row that did not exist before the request, so there is nothing to restore.
  if (phase == SNMP_OP_UNDO && row.row_status == 0) return ForgetCreated(type, row);
  if (phase == SNMP_OP_UNDO) {
    // Restoring is a full update in one call: the saved row is staged and then committed at once,
    // over whatever the request had put there. If a committed delete had already erased the entry,
    // the row comes back as a new one at the end of the list, without its text.
    int32_t rc = UpdateConfig(type, SNMP_OP_ESET, row);
    // Types 1 to 7 let through the undo of a row no line can hold; the others refuse it.
    if (rc == kDoesNotFit && type <= SNMP_DYNCONF_TARGET_PARAMS) {
      snmp_config_trace("Dyn.Conf: UNDO failed due to UTF8 chars\n");
      if (type == SNMP_DYNCONF_TARGET_ADDR)
        snmp_config_trace("Dyn.Conf: or multiple entries in taglist\n");
      return SNMP_RC_OK;
    }
    if (rc != SNMP_RC_OK) return rc;
    return UpdateConfig(type, SNMP_OP_COMMIT, row);
  }
  if (row.row_status == kActive) {
    if (user) snmp_config_trace("Dyn.Conf: Modify Received\n");
    // The phase is passed on: commit promotes, and anything else stages.
    int32_t rc = UpdateConfig(type, phase, row);
    if (rc) snmp_config_trace("Dyn.Conf: dynUpdateConfig nRc: %d\n", static_cast<int>(rc));
    return rc;
  }
  if (row.row_status == kDestroy) {
    if (user) snmp_config_trace("Dyn.Conf: Delete received\n");
    // A delete touches the list at commit alone; in earlier phases it is accepted and the entry
    // stays, so nothing needs undoing if the request fails.
    int32_t rc = phase == SNMP_OP_COMMIT ? DeleteFromConfigList(type, row, phase) : 0;
    if (rc) snmp_config_trace("Dyn. Conf: dynDeleteFromConfigList nRc: %d\n", static_cast<int>(rc));
    return rc;
  }
  // Users in other states are no change of the configuration.
  if (user) return SNMP_RC_OK;
  snmp_config_trace("Dyn. Conf: Unknown status : %d\n", static_cast<int>(row.row_status));
  // For the other tables a status that is neither active nor destroy is refused.
  return SNMP_RC_NOK;
}

}  // namespace

int32_t snmp_dynconf_init() {
  SnmpEngineLock lock(snmp_engine_mutex());
  // A second call keeps the list and its entries.
  if (List()) return SNMP_RC_OK;
  List() = std::make_unique<ChangeList>();
  return SNMP_RC_OK;
}

// Adds one row as committed, because it comes from the existing configuration. The record must
// really be of the struct that type stands for, since the casts below cannot check it.
// SNMP_RC_NULL_PTR means a missing record or a list not yet created.
int32_t snmp_dynconf_load(uint32_t type, const void* record, const char* text) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!List() || !record) return SNMP_RC_NULL_PTR;
  Copy copy;
  // Remains the result for a type that no case handles.
  int32_t rc = SNMP_RC_NOK;
  switch (type) {
    case SNMP_DYNCONF_USM_USER: {
      // Unlike the other rows this one is a named variable, so that the key octets on the stack
      // can be wiped after the clone is made.
      snmpUsmUser row = RowOf(*static_cast<const snmpUsmUserConfig*>(record));
      rc = CopyOf(row, &copy);
      // OPENSSL_cleanse is not optimised away, as a memset on a variable about to go out of scope
      // may be.
      OPENSSL_cleanse(row.keys, sizeof row.keys);
      break;
    }
    case SNMP_DYNCONF_VACM_GROUP:
      // The temporary row lasts until CopyOf returns, which is long enough, as the clone no longer
      // borrows from it.
      rc = CopyOf(RowOf(*static_cast<const snmpVacmGroupConfig*>(record)), &copy);
      break;
    case SNMP_DYNCONF_VACM_VIEW:
      rc = CopyOf(RowOf(*static_cast<const snmpVacmViewConfig*>(record)), &copy);
      break;
    case SNMP_DYNCONF_VACM_ACCESS:
      rc = CopyOf(RowOf(*static_cast<const snmpVacmAccessConfig*>(record)), &copy);
      break;
    case SNMP_DYNCONF_NOTIFY:
      rc = CopyOf(RowOf(*static_cast<const snmpNotifyConfig*>(record)), &copy);
      break;
    case SNMP_DYNCONF_TARGET_ADDR:
      rc = CopyOf(RowOf(*static_cast<const snmpTargetAddrConfig*>(record)), &copy);
      break;
    case SNMP_DYNCONF_TARGET_PARAMS:
      rc = CopyOf(RowOf(*static_cast<const snmpTargetParamsConfig*>(record)), &copy);
      break;
    case SNMP_DYNCONF_NOTIFY_FILTER_PROFILE:
      rc = CopyOf(RowOf(*static_cast<const snmpNotifyFilterProfileConfig*>(record)), &copy);
      break;
    case SNMP_DYNCONF_NOTIFY_FILTER:
      rc = CopyOf(RowOf(*static_cast<const snmpNotifyFilterConfig*>(record)), &copy);
      break;
    case SNMP_DYNCONF_COMMUNITY:
      rc = CopyOf(RowOf(*static_cast<const snmpCommunityConfig*>(record)), &copy);
      break;
  }
  if (rc != SNMP_RC_OK) return rc;
  std::unique_ptr<std::string> line;
  // Keeps at most 512 octets: of a line of 600 the first 512 remain. strnlen also stops there, so
  // a longer text is not read to its end.
  if (text) line = std::make_unique<std::string>(text, strnlen(text, kMaxConfigText));
  // Appended without a search for the key, which keeps the order of loading; neither changed mark
  // is set.
  List()->entries.push_back(Entry{type, std::move(copy), std::monostate{}, std::move(line), 0});
  return SNMP_RC_OK;
}

// Frees all copies and texts, so pointers handed out by snmp_dynconf_entries end here. Later
// reports succeed without recording anything until the list is created again.
void snmp_dynconf_free_all() {
  SnmpEngineLock lock(snmp_engine_mutex());
  List().reset();
}

// The returned views point into the list and own nothing. The lock is released on return, so a
// view's pointers hold only until its row is replaced or deleted or the list is freed.
std::vector<snmpDynConfEntryView> snmp_dynconf_entries() {
  SnmpEngineLock lock(snmp_engine_mutex());
  std::vector<snmpDynConfEntryView> out;
  if (!List()) return out;
  // Gives the row's address without its type, or null for an empty copy; a reader picks the struct
  // by the view's type field.
  auto pointer = [](const Copy& c) -> const void* {
    return std::visit(
        [](const auto& v) -> const void* {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
            return nullptr;
          else
            return v.get();
        },
        c);
  };
  for (const Entry& e : List()->entries)
    out.push_back({e.type, pointer(e.committed), pointer(e.pending),
                   e.text ? e.text->c_str() : nullptr, e.changed});
  return out;
}

bool snmp_dynconf_list_changed() {
  SnmpEngineLock lock(snmp_engine_mutex());
  // Without a list the answer is false.
  return List() && List()->changed;
}

// Reports a user row. The row lives in a local variable instead of a temporary, so its keys can be
// wiped once Report is done, whatever the result.
int32_t remote_snmp_usm_set(uint32_t phase, const snmpUsmUserConfig* record) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!record) return SNMP_RC_NULL_PTR;
  snmpUsmUser row = RowOf(*record);
  int32_t rc = Report(SNMP_DYNCONF_USM_USER, phase, row);
  OPENSSL_cleanse(row.keys, sizeof row.keys);
  return rc;
}
// Like the functions after it, builds a row that borrows the record's strings for the length of
// the call. What stays in the list is a clone, so the caller may release the record afterwards.
int32_t remote_snmp_target_addr_set(uint32_t phase, const snmpTargetAddrConfig* record) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return record ? Report(SNMP_DYNCONF_TARGET_ADDR, phase, RowOf(*record)) : SNMP_RC_NULL_PTR;
}
int32_t remote_snmp_target_params_set(uint32_t phase, const snmpTargetParamsConfig* record) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return record ? Report(SNMP_DYNCONF_TARGET_PARAMS, phase, RowOf(*record)) : SNMP_RC_NULL_PTR;
}
// A row for another engine's context or a named context does not fit, and staging it returns 5 to
// the caller.
int32_t remote_snmp_community_set(uint32_t phase, const snmpCommunityConfig* record) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return record ? Report(SNMP_DYNCONF_COMMUNITY, phase, RowOf(*record)) : SNMP_RC_NULL_PTR;
}
int32_t remote_snmp_notify_set(uint32_t phase, const snmpNotifyConfig* record) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return record ? Report(SNMP_DYNCONF_NOTIFY, phase, RowOf(*record)) : SNMP_RC_NULL_PTR;
}
int32_t remote_snmp_notify_filter_profile_set(uint32_t phase,
                                              const snmpNotifyFilterProfileConfig* record) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return record ? Report(SNMP_DYNCONF_NOTIFY_FILTER_PROFILE, phase, RowOf(*record))
                : SNMP_RC_NULL_PTR;
}
// The subtree is part of the key and must be present to be staged; the mask may be null as far as
// Fits is concerned.
int32_t remote_snmp_notify_filter_set(uint32_t phase, const snmpNotifyFilterConfig* record) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return record ? Report(SNMP_DYNCONF_NOTIFY_FILTER, phase, RowOf(*record)) : SNMP_RC_NULL_PTR;
}
int32_t remote_snmp_vacm_group_set(uint32_t phase, const snmpVacmGroupConfig* record) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return record ? Report(SNMP_DYNCONF_VACM_GROUP, phase, RowOf(*record)) : SNMP_RC_NULL_PTR;
}
int32_t remote_snmp_vacm_view_set(uint32_t phase, const snmpVacmViewConfig* record) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return record ? Report(SNMP_DYNCONF_VACM_VIEW, phase, RowOf(*record)) : SNMP_RC_NULL_PTR;
}
// Only the group name has to be non-empty, so empty view names can be recorded.
int32_t remote_snmp_vacm_access_set(uint32_t phase, const snmpVacmAccessConfig* record) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return record ? Report(SNMP_DYNCONF_VACM_ACCESS, phase, RowOf(*record)) : SNMP_RC_NULL_PTR;
}

}  // namespace gnxhost
