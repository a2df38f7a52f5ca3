// The user table as managed objects: usmUserSpinLock and usmUserTable under
// "1.3.6.1.6.3.15.1.2". Managers create users by cloning another user's protocols and
// keys, change keys with KeyChange values, and activate, deactivate and destroy rows.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config_handler.h"
#include "config_table.h"
#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_print.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_usm.h"
#include "owned.h"
#include "scalar_group.h"
#include "usm_rows.h"

namespace gnxhost {
namespace {

// Presents the user rows of the security model to managers as a spin lock and a configurable
// table. Requests enter through snmp_usm_user_table_handler, which takes the engine lock and hands
// them to the shared ConfigHandler with kGroup; that group leads to BindingPhase for single
// bindings and to NextBinding for walks. UserTraits tells the shared table code how to index,
// create, clone, read and write a row. The phase of the current request and the spin lock are
// static state, reset together by ResetPending.
constexpr uint32_t kPrefix[] = {1, 3, 6, 1, 6, 3, 15, 1, 2};
constexpr uint32_t kPrefixLength = 9;
// Columns 1 and 2 are the index itself and cannot be read; a request for them is answered like one
// for an unknown column.
constexpr uint32_t kFirstColumn = 3;
constexpr uint32_t kLastColumn = 13;
constexpr uint8_t kTcAdminString = 35;
constexpr uint32_t kMaxPublic = 32;
const char kAuthBase[] = "1.3.6.1.6.3.10.1.1.";
const char kPrivBase[] = "1.3.6.1.6.3.10.1.2.";

// Set-phase flags of a user row.
enum : uint8_t { kCreated = 1, kHasKeys = 2, kEsetDone = 4, kCommitDone = 8, kUndoDone = 16 };
// Kept in key_flags, so it must not collide with the localized and changed bits stored there.
constexpr uint8_t kAgingMark = 32;  // in the key flags

int32_t ReportUser(const snmpUsmUser& row, uint32_t phase);

// Adapts snmpUsmUser to ConfigTable. Everything here works on the list owned by the security
// model, so the engine lock has to be held around it.
struct UserTraits {
  using Row = snmpUsmUser;
  using Owned = OwnedUser;
  static constexpr IndexPart kIndex[] = {{IndexPart::kString, 1}, {IndexPart::kString, 1}};
  static constexpr uint32_t kIndexParts = 2;
  static constexpr uint32_t kStorageColumn = 12;
  static constexpr uint32_t kStatusColumn = 13;
  static constexpr bool kIgnoresTrailing = false;
  static constexpr uint8_t kCreated = gnxhost::kCreated;
  static constexpr uint8_t kEsetDone = gnxhost::kEsetDone;
  static constexpr uint8_t kCommitDone = gnxhost::kCommitDone;
  static constexpr uint8_t kUndoDone = gnxhost::kUndoDone;
  // kHasKeys is left out because it describes the row itself and not the progress of a request.
  static constexpr uint8_t kPhaseMarks = kCreated | kEsetDone | kCommitDone | kUndoDone;
  static constexpr uint8_t kAgingMark = gnxhost::kAgingMark;
  static uint8_t& Flags(Row& r) { return r.set_flags; }
  static uint8_t& AgingFlags(Row& r) { return r.key_flags; }
  static uint32_t& Status(Row& r) { return r.row_status; }
  static uint32_t& Requested(Row& r) { return r.requested_row_status; }
  // Ready once the row has keys, configured or cloned: managers create a user with
  // createAndGo and clone-from in one request and change its keys afterwards.
  static bool Complete(const Row& r) { return (r.set_flags & kHasKeys) != 0; }

  // Rows without an engine id have no index and stay out of the table.
  static std::vector<Row*> Rows() {
    std::vector<Row*> rows;
    for (Row* r : UsmUserRows())
      if (r->engine_id.length) rows.push_back(r);
    return rows;
  }
  // Each string is written as its length followed by its octets: engine id 128,1 with the name
  // "ab" becomes 2,128,1,2,97,98.
  static void Encode(const Row& r, std::vector<uint32_t>* out) {
    for (const snmpOctets* o : {&r.engine_id, &r.user_name}) {
      out->push_back(o->length);
      for (uint32_t i = 0; i < o->length; ++i) out->push_back(o->octets[i]);
    }
  }
  static bool IndexComplete(const std::vector<uint32_t>& index) {
    // Skips the engine id to reach the name's length. For 2,128,1,2,97,98 that is position 3, and
    // 3 + 1 + 2 equals the size 6, so nothing is missing or left over. The index must not be
    // empty.
    size_t at = 1 + index[0];
    return at < index.size() && at + 1 + index[at] == index.size();
  }
  // Expects an index that IndexComplete accepts, as the lengths in it are followed without further
  // checks. The row starts without protocols, because the configuration leaves both texts null.
  static Row* CreateRow(const std::vector<uint32_t>& index) {
    std::vector<uint8_t> engine, name;
    size_t at = 0;
    for (std::vector<uint8_t>* text : {&engine, &name}) {
      uint32_t length = index[at++];
      for (uint32_t i = 0; i < length; ++i) text->push_back(static_cast<uint8_t>(index[at++]));
    }
    snmpUsmUserConfig c{};
    c.engine_id_length = static_cast<uint32_t>(engine.size());
    c.engine_id = engine.data();
    c.user_name_length = static_cast<uint32_t>(name.size());
    c.user_name = name.data();
    c.storage_type = 3;
    c.row_status = 3;
    if (snmp_usm_add_user(&c) != SNMP_RC_OK) return nullptr;
    // snmp_usm_add_user reports only a code, so the new row is looked up again by its index.
    for (Row* r : UsmUserRows())
      if (r->engine_id.length == engine.size() && r->user_name.length == name.size() &&
          std::memcmp(r->engine_id.octets, engine.data(), engine.size()) == 0 &&
          std::memcmp(r->user_name.octets, name.data(), name.size()) == 0) {
        // snmp_usm_add_user marks its rows as having keys and as changed. Clearing that keeps a
        // row made by a manager incomplete until clone-from supplies keys.
        r->set_flags = 0;
        r->key_flags = 0;
        return r;
      }
    return nullptr;
  }
  static bool Remove(Row* r) { return RemoveUsmUser(r); }
  static Owned Clone(const Row& r) { return CloneUsmUser(r); }
  static int32_t Insert(Owned r) { return InsertUsmUser(std::move(r)); }
  static uint8_t ColumnType(uint32_t column) {
    if (column == 4 || column == 5 || column == 8) return SNMP_TYPE_OID;
    if (column == 12 || column == 13) return SNMP_TYPE_INTEGER;
    return SNMP_TYPE_OCTET_STRING;
  }
  static bool Get(const Row& r, uint32_t column, snmpBinding* b);
  static int32_t SetColumn(Row& r, uint32_t column, const snmpContainer* v, snmpHandlerRequest* q);
  static int32_t Report(const Row& r, uint32_t phase) { return ReportUser(r, phase); }
};

using Users = ConfigTable<UserTraits>;

std::string ProtocolText(const char* base, uint32_t protocol) {
  return std::string(base) + std::to_string(protocol);
}

bool UserTraits::Get(const Row& r, uint32_t column, snmpBinding* b) {
  uint32_t number = 0;
  switch (column) {
    case 3:
      return SetBindingValue(b, r.user_name.octets, r.user_name.length, SNMP_TYPE_OCTET_STRING,
                             kTcAdminString);
    // Clone-from is not remembered in the row, so it reads as 0.0 whatever was written to it.
    case 4:
      return SetBindingValue(b, "0.0", 0, SNMP_TYPE_OID, 0);
    case 5:
      return SetBindingValue(b, ProtocolText(kAuthBase, r.auth_protocol).c_str(), 0, SNMP_TYPE_OID,
                             0);
    case 8:
      return SetBindingValue(b, ProtocolText(kPrivBase, r.priv_protocol).c_str(), 0, SNMP_TYPE_OID,
                             0);
    case 11:
      return SetBindingValue(b, r.user_public, r.user_public_length, SNMP_TYPE_OCTET_STRING, 0);
    case 12:
      number = r.storage_type;
      return SetBindingValue(b, &number, 4, SNMP_TYPE_INTEGER, SNMP_TC_STORAGE_TYPE);
    case 13:
      number = r.row_status;
      return SetBindingValue(b, &number, 4, SNMP_TYPE_INTEGER, SNMP_TC_ROW_STATUS);
    default:  // the key changes read as empty strings
      return SetBindingValue(b, "", 0, SNMP_TYPE_OCTET_STRING, SNMP_TC_KEY_CHANGE);
  }
}

// The protocol number an identifier value names under a base; 0 when none.
uint32_t ProtocolOf(const snmpContainer* v, const char* base, uint32_t highest) {
  char* text = snmp_oid_to_string(v);
  if (!text) return 0;
  std::string s = text;
  // The text is copied into s first, since it must not be used after this.
  snmp_free_text(text);
  for (uint32_t n = 1; n <= highest; ++n)
    if (s == ProtocolText(base, n)) return n;
  return 0;
}

// Clone-from: the value names a column instance of an active row of this table.
int32_t CloneFrom(snmpUsmUser& r, const snmpContainer* v, snmpHandlerRequest* q) {
  const uint32_t n = v->size_in_use;
  const uint32_t* w = snmp_words(v);
  snmpUsmUser* from = nullptr;
  // After the table prefix come 2, 1, a column number and then the index of the row to clone. The
  // column is not looked at, and the strict comparison ensures that at least one index number
  // follows.
  if (n > kPrefixLength + 3 && std::equal(kPrefix, kPrefix + kPrefixLength, w) &&
      w[kPrefixLength] == 2 && w[kPrefixLength + 1] == 1)
    from = Users::FindExact(w + kPrefixLength + 3, n - kPrefixLength - 3, kPrefixLength + 3);
  // Tested before the check for existing keys, so a bad reference fails even for a row on which
  // cloning would change nothing.
  if (!from || from->row_status != kStatusActive) return RequestFails(q, 12);
  if (r.set_flags & kHasKeys) return SNMP_RC_OK;  // a second clone changes nothing
  r.auth_protocol = from->auth_protocol;
  r.priv_protocol = from->priv_protocol;
  std::memcpy(r.keys, from->keys, sizeof r.keys);
  const uint8_t localized = SNMP_USM_AUTH_KEY_LOCALIZED | SNMP_USM_PRIV_KEY_LOCALIZED;
  // The localized bits describe the copied key octets and must travel with them, or a key would be
  // localized twice or not at all. The row's other bits stay as they are.
  r.key_flags = static_cast<uint8_t>((r.key_flags & ~localized) | (from->key_flags & localized));
  r.set_flags |= kHasKeys;
  return SNMP_RC_OK;
}

uint32_t DigestLength(uint32_t protocol) {
  return protocol == SNMP_AUTH_HMAC_MD5 ? 16 : protocol == SNMP_AUTH_HMAC_SHA ? 20 : 0;
}

// Applies a KeyChange value to the authentication (privacy false) or privacy key.
int32_t ChangeKey(snmpUsmUser& r, bool privacy, const snmpContainer* v, snmpHandlerRequest* q) {
  // A KeyChange value is relative to an old key, so a row that was never configured or cloned has
  // nothing to apply it to.
  if (!(r.set_flags & kHasKeys)) return RequestFails(q, 18);  // inconsistentName
  const uint8_t changed = privacy ? SNMP_USM_PRIV_KEY_CHANGED : SNMP_USM_AUTH_KEY_CHANGED;
  const uint8_t localized = privacy ? SNMP_USM_PRIV_KEY_LOCALIZED : SNMP_USM_AUTH_KEY_LOCALIZED;
  const uint32_t digest = DigestLength(r.auth_protocol);
  // Without the protocol there is no key to change: the value is accepted without being looked at,
  // and just the changed mark is set.
  bool has_protocol = privacy ? r.priv_protocol == SNMP_PRIV_DES : digest != 0;
  if (has_protocol) {
    if (privacy && digest == 0) return RequestFails(q, 5);
    uint8_t* key = r.keys + (privacy ? 20 : 0);
    uint8_t local[20] = {};
    uint32_t engine_length = 0;
    const uint8_t* engine = snmp_local_engine_id(&engine_length);
    // The change is applied to the localized key, so a key still in its general form is first
    // bound to the local engine. Key and flag are updated together so that AuthKey and
    // snmp_usm_privacy_key will not localize it again.
    if (!(r.key_flags & localized)) {
      if (snmp_usm_localize_key(r.auth_protocol, key, digest, engine, engine_length, local, 20) !=
          0)
        return RequestFails(q, 5);
      std::memcpy(key, local, digest);
      r.key_flags |= localized;
    }
    // DES uses 16 octets, key and initial vector material, even when the digest gives 20. Under
    // SHA a privacy change is therefore 32 octets long and an authentication change 40.
    const uint32_t key_length = privacy ? 16 : digest;
    uint8_t fresh[20] = {};
    int32_t rc = snmp_usm_keychange(r.auth_protocol, key, key_length, fresh, sizeof fresh,
                                    snmp_octets(v), v->size_in_use);
    if (rc == SNMP_RC_INCORRECT_LENGTH) return RequestFails(q, 8);
    if (rc != SNMP_RC_OK) return RequestFails(q, 5);
    // Computed into a separate buffer, so a refused value leaves the stored key without the
    // change.
    std::memcpy(key, fresh, key_length);
  }
  r.key_flags |= changed;
  return SNMP_RC_OK;
}

int32_t UserTraits::SetColumn(Row& r, uint32_t column, const snmpContainer* v,
                              snmpHandlerRequest* q) {
  switch (column) {
    case 4:
      return CloneFrom(r, v, q);
    case 5:
    case 8: {
      bool auth = column == 5;
      uint32_t protocol = ProtocolOf(v, auth ? kAuthBase : kPrivBase, auth ? 3 : 2);
      if (!protocol) return RequestFails(q, 10);
      uint32_t& current = auth ? r.auth_protocol : r.priv_protocol;
      // A manager can keep the protocol the row has or drop to protocol 1, but not pick a
      // different one, because the stored keys were made for the current one.
      if (protocol != 1 && protocol != current) return RequestFails(q, 12);
      current = protocol;
      return SNMP_RC_OK;
    }
    case 7:
    case 10: {
      // Columns 7 and 10 are for users changing their own keys, so the sender's name has to equal
      // the row's. Only names are compared, as the sender may have been found through a row with
      // an empty engine id. With no known sender the change is refused.
      const snmpUsmUser* requester = UsmRequestingUser();
      if (!requester || requester->user_name.length != r.user_name.length ||
          std::memcmp(requester->user_name.octets, r.user_name.octets, r.user_name.length) != 0)
        return RequestFails(q, 6);
      return ChangeKey(r, column == 10, v, q);
    }
    case 6:
    case 9:
      // Columns 6 and 9 take the same kind of value but do not tie it to the sender.
      return ChangeKey(r, column == 9, v, q);
    case 11:
      // Bounds the copy into the row and also keeps the length within the single octet that stores
      // it. An empty value is allowed and clears the column.
      if (v->size_in_use > kMaxPublic) return RequestFails(q, 8);
      std::memcpy(r.user_public, snmp_octets(v), v->size_in_use);
      r.user_public_length = static_cast<uint8_t>(v->size_in_use);
      return SNMP_RC_OK;
    default:  // usmUserSecurityName
      return RequestFails(q, 17);
  }
}

int32_t ReportUser(const snmpUsmUser& r, uint32_t phase) {
  // A protocol without an identifier cannot be written into a configuration line.
  constexpr int32_t kDoesNotFit = 5;
  if (r.auth_protocol < SNMP_AUTH_NONE || r.auth_protocol > SNMP_AUTH_HMAC_SHA ||
      r.priv_protocol < SNMP_PRIV_NONE || r.priv_protocol > SNMP_PRIV_DES)
    return kDoesNotFit;
  // These strings must stay alive until remote_snmp_usm_set returns, because the configuration
  // only holds pointers to their text.
  std::string auth = ProtocolText(kAuthBase, r.auth_protocol);
  std::string priv = ProtocolText(kPrivBase, r.priv_protocol);
  snmpUsmUserConfig c{};
  c.engine_id_length = r.engine_id.length;
  c.engine_id = r.engine_id.octets;
  c.user_name_length = r.user_name.length;
  c.user_name = r.user_name.octets;
  c.auth_key_localized = (r.key_flags & SNMP_USM_AUTH_KEY_LOCALIZED) ? 1 : 0;
  c.priv_key_localized = (r.key_flags & SNMP_USM_PRIV_KEY_LOCALIZED) ? 1 : 0;
  std::memcpy(c.auth_key, r.keys, 20);
  std::memcpy(c.priv_key, r.keys + 20, 20);
  c.auth_protocol = auth.c_str();
  c.priv_protocol = priv.c_str();
  c.storage_type = r.storage_type;
  c.row_status = r.row_status;
  int32_t rc = remote_snmp_usm_set(phase, &c);
  // The configuration on the stack holds copies of both keys, so they are wiped whether or not the
  // call succeeded.
  OPENSSL_cleanse(c.auth_key, sizeof c.auth_key);
  OPENSSL_cleanse(c.priv_key, sizeof c.priv_key);
  return rc;
}

TestAndIncr& UserSpinLock() {
  static TestAndIncr lock;
  return lock;
}
// A function-local static is ready on first use; kGroup takes its address while the namespace's
// own objects are still being initialized.
int32_t& LastPhase() {
  static int32_t phase = kPhaseIdle;
  return phase;
}

void ResetPending() {
  LastPhase() = kPhaseIdle;
  UserSpinLock().Reset();
  Users::ResetPending();
}
void UndoRequest(snmpHandlerRequest* r) { UndoGroupRequest<Users>(r, ResetPending); }
void Cleanup() { Users::Sweep(1); }
int32_t UndoRemoved(snmpHandlerRequest* r) { return Users::UndoRemoved(r); }

bool GetSpinLock(snmpBinding* b) {
  uint32_t v = static_cast<uint32_t>(UserSpinLock().current);
  return SetBindingValue(b, &v, 4, SNMP_TYPE_INTEGER, 0);
}

// Sorts an identifier into spin lock, table cell or neither. A GET that misses is answered in the
// binding as no such object or instance, whereas in the other phases a miss fails the whole
// request.
int32_t BindingPhase(snmpHandlerRequest* r, snmpBinding* b) {
  const bool get = r->operation == SNMP_OP_GET;
  const uint32_t* w = snmp_words(b->oid);
  const uint32_t n = b->oid->size_in_use;
  if (n <= kPrefixLength) return get ? snmp_no_such_object(r, b, 0) : RequestFails(r, 6);
  if (w[kPrefixLength] == 1) {  // usmUserSpinLock
    if (n != kPrefixLength + 2 || w[kPrefixLength + 1] != 0)
      return get ? snmp_no_such_instance(r, b, 0) : RequestFails(r, 11);
    if (get) return GetSpinLock(b) ? SNMP_RC_OK : RequestFails(r, 5);
    return SpinLockPhase(UserSpinLock(), r, b, &LastPhase(), UndoRequest);
  }
  // An identifier too short to name a column gets 0, which the range test below rejects.
  const uint32_t column = n > kPrefixLength + 2 ? w[kPrefixLength + 2] : 0;
  if (w[kPrefixLength] != 2 || n <= kPrefixLength + 2 || w[kPrefixLength + 1] != 1 ||
      column < kFirstColumn || column > kLastColumn)
    return get ? snmp_no_such_object(r, b, 0) : RequestFails(r, 11);
  const uint32_t at = kPrefixLength + 3;
  // The identifier ends at the column, so it names no row.
  if (n == at) return get ? snmp_no_such_instance(r, b, 0) : RequestFails(r, 11);
  return RowPhase<UserTraits>(r, b, column, at, &LastPhase(), UndoRequest);
}

// Declared ahead because kGroup stores this function and the function itself uses kGroup.
bool NextBinding(snmpBinding* b, bool* failed);
const ConfigGroup kGroup{kPrefix, kPrefixLength, &LastPhase(), ResetPending,
                         Cleanup, UndoRemoved,   BindingPhase, NextBinding};

// The successor of a binding: the spin lock's instance, then each column over the rows.
bool NextBinding(snmpBinding* b, bool* failed) {
  std::vector<uint32_t> rel;
  if (!RelativeIdentifier(b, kGroup, &rel)) return false;
  const std::vector<uint32_t> lock = {1, 0};
  // True only for positions before 1,0. From exactly 1,0 the walk moves on to the table, so the
  // spin lock is returned once.
  if (CompareIndex(lock, rel.data(), static_cast<uint32_t>(rel.size())) > 0) {
    *failed = !SetSubtreeIdentifier(b, kGroup, lock) || !GetSpinLock(b);
    return true;
  }
  // Goes column by column, through all rows of column 3 before column 4. A column with no further
  // row passes the search to the next one.
  for (uint32_t column = kFirstColumn; column <= kLastColumn; ++column) {
    std::vector<uint32_t> path = {2, 1, column};
    const uint32_t* rest = nullptr;
    uint32_t count = 0;
    if (!WalkMeets(path, rel, &rest, &count)) continue;
    std::vector<uint32_t> found;
    snmpUsmUser* row = Users::FindNext(rest, count, kPrefixLength + 3, &found);
    if (!row) continue;
    path.insert(path.end(), found.begin(), found.end());
    *failed = !SetSubtreeIdentifier(b, kGroup, path) || !UserTraits::Get(*row, column, b);
    // True means a successor exists, even if filling the binding failed, which failed reports
    // separately. False means the walk has left this group.
    return true;
  }
  return false;
}

}  // namespace

int32_t snmp_usm_user_table_handler(snmpHandlerRequest* r) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return ConfigHandler(kGroup, r);
}

snmpUsmUser* find_userInstance(const snmpContainer* index, int exact) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return FindInstance<UserTraits>(index, exact);
}
int32_t remote_user_set(snmpUsmUser* row, uint32_t phase) {
  return ReportInstance<UserTraits>(row, phase);
}

void snmp_usm_age_users() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Users::Sweep(0);
}

int32_t snmp_usm_register_user_table() {
  SnmpEngineLock lock(snmp_engine_mutex());
  // Seeded from the clock so that a value read before a restart is unlikely to match afterwards.
  // The mask keeps it within 0 to 2147483647.
  UserSpinLock() = {static_cast<int32_t>(snmp_engine_now() & 0x7fffffff), -1, -1};
  OwnedContainer oid(snmp_create_oid_container_from_array(kPrefix, kPrefixLength));
  if (!oid) return SNMP_RC_OUT_OF_MEMORY;
  return snmp_register_object(0, oid.get(), snmp_usm_user_table_handler, 0,
                              SNMP_NODE_ESET | SNMP_NODE_CLEANUP);
}

namespace {

// The step trace has no output of its own; it keeps the last dump for inspection.
std::string& StepTraceText() {
  static std::string text;
  return text;
}
void StepTrace(const std::string& line) {
  constexpr size_t kCap = 64 * 1024;
  // A line that would exceed the cap is dropped whole, never cut; a shorter one after it may still
  // fit.
  if (StepTraceText().size() + line.size() <= kCap) StepTraceText() += line;
}

}  // namespace

// Index, flags and protocols only: the keys stay out of every trace.
void snmp_usm_dump_users() {
  SnmpEngineLock lock(snmp_engine_mutex());
  // Each dump replaces the previous one, so the cap applies to a single dump.
  StepTraceText().clear();
  StepTrace("Current usmUserTable:\n");
  for (const snmpUsmUser* row : UsmUserRows()) {
    std::string line = "  index: ";
    line += snmp_hex_string(row->engine_id.octets, row->engine_id.length);
    line += " ";
    line += snmp_octets_text(&row->user_name);
    line += "\n    keyFlags: " + std::to_string(row->key_flags) +
            " setFlags: " + std::to_string(row->set_flags) +
            " status: " + std::to_string(row->row_status) +
            " storage: " + std::to_string(row->storage_type) + "\n";
    line += "    auth: " + ProtocolText(kAuthBase, row->auth_protocol) +
            " priv: " + ProtocolText(kPrivBase, row->priv_protocol) + "\n";
    StepTrace(line);
  }
}

// The pointer refers to the stored text itself and is good only until the next dump; copy the text
// to keep it.
const char* snmp_usm_last_dump_text() { return StepTraceText().c_str(); }

void snmp_usm_print_user(const snmpUsmUser* row) {
  if (!row) return;
  snmp_print_named_octets(&row->engine_id, "engineID");
  snmp_print_named_octets(&row->user_name, "userName");
}

}  // namespace gnxhost
