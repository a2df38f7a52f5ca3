// The broker database: insert (replacing the same server host's record),
// delete and lookup with continuation and rotation, over per-key hash lists.
#include "database.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "broker_settings.h"
#include "internal.h"

namespace qrp::lbdb {

namespace {

// The database process anchor: flag 0x1 when QRPD_PASSPARTITIONRESULTS is set.
struct DatabasePAB {
  uint32_t flags;
};
void QRPD_NewPAB(void* block) {
  static_cast<DatabasePAB*>(block)->flags =
      qfn::ReadSetting(qrp::lb::settings::kPassPartitionResults) != nullptr ? 0x1 : 0;
}
BSS1_Descriptor g_pab = {sizeof(DatabasePAB), QRPD_NewPAB, nullptr, 0, nullptr};
bool PassPartitionResults() {
  return static_cast<DatabasePAB*>(BSS1_ResolveProcess(&g_pab, __FILE__, __LINE__))->flags & 1;
}

class Locked {
 public:
  explicit Locked(BSS1_Lock* lock) : lock_(lock) { BSS1_GetLock(lock_); }
  ~Locked() { BSS1_ReleaseLock(lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  BSS1_Lock* lock_;
};

bool IsNil(const uuid__t& u) { return uuid__equal(&u, &uuid__nil) != 0; }

uint32_t TextLength(const char* text, uint32_t limit) {
  const void* nul = memchr(text, 0, limit);
  return nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - text) : limit;
}

// Partitions compare without regard to letter case, and hash the same way, so
// a record is always in the bucket its partition's search hashes to.
bool SamePartition(const char* a, const char* b) { return BSS1_Match(a, b, 32) == 0; }

uint32_t* TagsOf(const List* list) {
  return reinterpret_cast<uint32_t*>(list->records + list->capacity);
}

bool IsUuidKind(uint32_t kind) { return kind == kType || kind == kInterface || kind == kObject; }

uint32_t FirstWord(const uuid__t& u) {
  uint32_t word = 0;
  memcpy(&word, &u, sizeof word);
  return word;
}

// The tag of an entry in a list of the kind.
uint32_t TagOf(const lb__entry_t& e, uint32_t kind) {
  switch (kind) {
    case kType:
      return FirstWord(e.type);
    case kInterface:
      return FirstWord(e.interface);
    case kObject:
      return FirstWord(e.object);
    default:
      return 0;
  }
}

// Makes room for one more pointer (growing by 32 slots); false when the array
// cannot grow, the list unchanged.
bool Reserve(List* list) {
  if (list->count < list->capacity) return true;
  uint32_t capacity = list->capacity + kGrowth;
  constexpr size_t kSlot = sizeof(Record*) + sizeof(uint32_t);
  auto* grown = static_cast<Record**>(realloc(list->records, capacity * kSlot));
  if (grown == nullptr) return false;
  // The tags move up behind the larger pointer array.
  memmove(grown + capacity, grown + list->capacity, list->count * sizeof(uint32_t));
  list->records = grown;
  list->capacity = capacity;
  return true;
}

void Append(List* list, Record* r) {
  r->position[list->kind] = list->count;
  TagsOf(list)[list->count] = TagOf(r->entry, list->kind);
  list->records[list->count++] = r;
  ++r->uses;
}

void Unlink(List* list, Record* r, const char* broken) {
  RAS1_DECLARE("QRP");
  uint32_t at = r->position[list->kind];
  if (at >= list->count || list->records[at] != r) QRP0_Abort(&RAS1__EPB_, __LINE__, broken);
  Record* last = list->records[list->count - 1];
  list->records[at] = last;
  TagsOf(list)[at] = TagsOf(list)[list->count - 1];
  last->position[list->kind] = at;
  --list->count;
  --r->uses;
  if (list->count == 0)
    list->cursor = 0;
  else if (list->cursor >= list->count)
    list->cursor %= list->count;
}

bool Matches(const Record& r, const KeySet& keys, uint32_t mask, const lb__entry_t& search,
             bool strict, bool removal) {
  if (removal && r.mask != mask) return false;
  if (strict && (r.mask & mask) != mask) return false;
  uint32_t both = r.mask & mask;
  if ((both & kKeyObject) && !uuid__equal(&r.entry.object, &search.object)) return false;
  if ((both & kKeyType) && !uuid__equal(&r.entry.type, &search.type)) return false;
  if ((both & kKeyInterface) && !uuid__equal(&r.entry.interface, &search.interface)) return false;
  if ((both & kKeyAnnotation) && strncmp(r.entry.annotation, search.annotation, 64) != 0)
    return false;
  if (both & kKeyAddress) {
    status__t st = 0;
    if (!socket__equal(r.entry.saddr, r.entry.saddr_len, search.saddr, search.saddr_len,
                       keys.address_flags, &st))
      return false;
  }
  return SamePartition(r.partition, keys.partition);
}

void AddKey(Database* db, KeySet* keys, Kind kind, uint8_t hash) {
  keys->kind[keys->keys] = kind;
  keys->bucket[keys->keys] = &db->buckets[kind][hash];
  ++keys->keys;
}

List* BucketOf(const KeySet& keys, Kind kind) {
  for (uint32_t i = 0; i < keys.keys; ++i)
    if (keys.kind[i] == kind) return keys.bucket[i];
  return nullptr;
}

}  // namespace

uint8_t QRPD_HashUUID(const uuid__t& u) {
  uint8_t h =
      static_cast<uint8_t>(u.time_high ^ u.time_high >> 8 ^ u.time_high >> 16 ^ u.time_high >> 24 ^
                           u.time_low ^ u.time_low >> 8 ^ u.reserved ^ u.reserved >> 8 ^ u.family);
  for (uint8_t b : u.host) h ^= b;
  return h;
}

uint8_t hash_string(const char* text, uint32_t limit, bool fold_case) {
  uint8_t h = 0;
  for (uint32_t i = 0; i < limit && text[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    h ^= fold_case ? static_cast<uint8_t>(tolower(c)) : c;
  }
  return h;
}

uint32_t QRPD_CheckEntry(Database* db, KeySet* keys, uint32_t mask, lb__entry_t* entry,
                         const char* partition, status__t* status) {
  RAS1_DECLARE("QRP");
  memset(keys, 0, sizeof *keys);
  // Trim blanks from both ends of the annotation.
  char* a = entry->annotation;
  uint32_t length = TextLength(a, 64);
  uint32_t first = 0;
  while (first < length && isspace(static_cast<unsigned char>(a[first]))) ++first;
  while (length > first && isspace(static_cast<unsigned char>(a[length - 1]))) --length;
  length -= first;
  if (length < 64) {
    memmove(a, a + first, length);
    memset(a + length, 0, 64 - length);
  }
  keys->annotation_length = length;

  if (mask & kKeyAddress) {
    if (entry->saddr_len < 3 || entry->saddr_len > sizeof entry->saddr) {
      *status = QRP1_STC_BAD_ENTRY;
      return 0;
    }
    keys->address_flags = 0x02 | 0x08;
    if (mask & kKeyPort) {
      keys->address_flags |= 0x04;
      mask &= ~kKeyPort;
    }
  }
  if (partition && partition[0] != '\0') {
    uint32_t n = TextLength(partition, 32);
    memcpy(keys->partition, partition, n);
    AddKey(db, keys, kPartition, hash_string(partition, 32, true));
    mask |= kKeyPartition;
  }
  if (length != 0) {
    AddKey(db, keys, kAnnotation, hash_string(a, 64, false));
    mask |= kKeyAnnotation;
  }
  if (!IsNil(entry->interface)) {
    AddKey(db, keys, kInterface, QRPD_HashUUID(entry->interface));
    mask |= kKeyInterface;
  }
  if (!IsNil(entry->type)) {
    AddKey(db, keys, kType, QRPD_HashUUID(entry->type));
    mask |= kKeyType;
  }
  if (!IsNil(entry->object)) {
    AddKey(db, keys, kObject, QRPD_HashUUID(entry->object));
    mask |= kKeyObject;
  }
  keys->start = &db->all;
  for (Kind k : {kObject, kType, kInterface, kAnnotation}) {
    if (List* l = BucketOf(*keys, k)) {
      keys->start = l;
      break;
    }
  }
  *status = 0;
  if ((RAS1_Sync(&RAS1__EPB_) & (RAS1_DETAIL | RAS1_INPUT)) == (RAS1_DETAIL | RAS1_INPUT))
    QRPD0_FormatEntry(&RAS1__EPB_, __LINE__, nullptr, entry, "mask %02lX, status 0x%08lX\n",
                      static_cast<unsigned long>(mask), 0ul);
  return mask;
}

int32_t QRPD_Find(Database* db, const KeySet& keys, uint32_t mask, uint32_t start,
                  const lb__entry_t& search, bool strict, Record** out) {
  RAS1_DECLARE("QRP");
  List* list = keys.start;
  if (db == nullptr || db->count == 0 || list == nullptr || list->count == 0 ||
      start >= list->count)
    return -1;
  const uint32_t n = list->count;
  // The start list is a bucket of a key the search has, and its records all have that
  // key too: only those whose tag is the search's can have the same UUID.
  const bool tagged = IsUuidKind(list->kind);
  const uint32_t tag = TagOf(search, list->kind);
  const uint32_t* tags = TagsOf(list);
  uint32_t index = (start + list->cursor) % n;  // both below n
  for (uint32_t relative = start; relative < n; ++relative, index = index + 1 < n ? index + 1 : 0) {
    if (tagged && tags[index] != tag) continue;
    Record* r = list->records[index];
    if (!Matches(*r, keys, mask, search, strict, out == nullptr)) continue;
    if ((RAS1_Sync(&RAS1__EPB_) & (RAS1_DETAIL | RAS1_INPUT)) == (RAS1_DETAIL | RAS1_INPUT))
      QRPD0_FormatEntry(&RAS1__EPB_, __LINE__, nullptr, &r->entry, "found\n");
    if (out) {
      *out = r;
      return static_cast<int32_t>(relative);
    }
    for (uint32_t i = 0; i < keys.keys; ++i) Unlink(keys.bucket[i], r, "Key array inconsistency");
    Unlink(&db->all, r, "All array inconsistent");
    if (r->uses != 0) QRP0_Abort(&RAS1__EPB_, __LINE__, "Bad use count");
    delete r;
    --db->count;
    return static_cast<int32_t>(relative);
  }
  return -1;
}

}  // namespace qrp::lbdb

using namespace qrp::lbdb;

void QRPD0_Init(QRPD_db_t** slot, status__t* status) {
  auto* db = new (std::nothrow) Database{};
  if (db == nullptr) {
    *status = QRP1_STC_CANT_MALLOC;
    return;
  }
  db->all.kind = kAll;
  for (uint32_t k = 0; k < kKinds - 1; ++k)
    for (List& l : db->buckets[k]) l.kind = k;
  BSS1_InitializeLock(&db->lock);
  *slot = db;
  *status = 0;
}

static const char* PartitionOf(const lb__pid_t* partition) {
  return partition && partition->name[0] ? partition->name : nullptr;
}

void QRPD0_Insert(handle_t h, QRPD_db_t* db, lb__entry_t* entry, const lb__pid_t* partition,
                  status__t* status) {
  if (h) QRPS0_LocalizeAddress(h, entry->saddr, &entry->saddr_len, 0);
  KeySet keys;
  uint32_t mask = QRPD_CheckEntry(db, &keys, kKeyAddress, entry, PartitionOf(partition), status);
  if (*status != 0) return;
  Locked hold(&db->lock);
  // The same server host registering again replaces its record.
  QRPD_Find(db, keys, mask, 0, *entry, true, nullptr);
  if (db->count >= kMaxRecords) {
    *status = QRP1_STC_CANT_MALLOC;
    return;
  }
  auto* r = new (std::nothrow) Record{};
  if (r == nullptr) {
    *status = QRP1_STC_CANT_MALLOC;
    return;
  }
  r->mask = mask;
  memcpy(r->partition, keys.partition, sizeof r->partition);
  r->entry = *entry;
  // Room first in every list, so that a failure leaves them all as they were.
  bool room = Reserve(&db->all);
  for (uint32_t i = 0; i < keys.keys && room; ++i) room = Reserve(keys.bucket[i]);
  if (!room) {
    delete r;
    *status = QRP1_STC_CANT_MALLOC;
    return;
  }
  Append(&db->all, r);
  for (uint32_t i = 0; i < keys.keys; ++i) Append(keys.bucket[i], r);
  ++db->count;
  *status = 0;
}

void QRPD0_Delete(handle_t h, QRPD_db_t* db, lb__entry_t* entry, const lb__pid_t* partition,
                  status__t* status) {
  if (h) QRPS0_LocalizeAddress(h, entry->saddr, &entry->saddr_len, 0);
  KeySet keys;
  uint32_t mask =
      QRPD_CheckEntry(db, &keys, kKeyAddress | kKeyPort, entry, PartitionOf(partition), status);
  if (*status != 0) return;
  Locked hold(&db->lock);
  if (QRPD_Find(db, keys, mask, 0, *entry, true, nullptr) < 0) *status = QRP1_STC_NOT_REGISTERED;
}

void QRPD0_Lookup(handle_t h, QRPD_db_t* db, const uuid__t* object, const uuid__t* type,
                  const uuid__t* interface, const char* annotation, uint32_t* handle,
                  uint32_t maximum, uint8_t strict, uint32_t* count, lb__entry_t* results,
                  const lb__pid_t* partition, status__t* status) {
  RAS1_DECLARE("QRP");
  lb__entry_t search{};
  if (object) search.object = *object;
  if (type) search.type = *type;
  if (interface) search.interface = *interface;
  if (annotation) memcpy(search.annotation, annotation, sizeof search.annotation);
  KeySet keys;
  uint32_t mask = QRPD_CheckEntry(db, &keys, 0, &search, PartitionOf(partition), status);
  if (maximum == 0) {
    *handle = 0;
    *count = 0;
    *status = QRP1_STC_CANT_ACCESS;
    return;
  }
  const bool pass = PassPartitionResults();
  Locked hold(&db->lock);
  uint32_t gathered = 0;
  bool rotate = false;
  int64_t next = *handle;
  bool exhausted = false;
  while (gathered < maximum) {
    Record* r = nullptr;
    int32_t at = next > INT32_MAX ? -1
                                  : QRPD_Find(db, keys, mask, static_cast<uint32_t>(next), search,
                                              strict != 0, &r);
    if (at < 0) {
      exhausted = true;
      break;
    }
    next = static_cast<int64_t>(at) + 1;
    lb__entry_t& slot = results[gathered];
    slot = r->entry;
    if (h && !(r->partition[0] && pass)) {
      uint32_t mode = (r->entry.flags & LB_FLAG_ADAPT_ALL) ? 2 : 1;
      if (QRPS0_LocalizeAddress(h, slot.saddr, &slot.saddr_len, mode) ==
          QRP1_STC_ADDRESSINACCESSIBLE)
        continue;  // the slot takes the next match
    }
    if (r->entry.flags & LB_FLAG_ROTATE) rotate = true;
    ++gathered;
  }
  if ((RAS1_Sync(&RAS1__EPB_) & (RAS1_DETAIL | RAS1_FLOW)) == (RAS1_DETAIL | RAS1_FLOW))
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Lookup returned %lu results, handle=%ld\n",
                static_cast<unsigned long>(gathered), static_cast<long>(exhausted ? 0 : next));
  if (gathered == 0) {
    *handle = 0;
    *count = 0;
    *status = QRP1_STC_NOT_REGISTERED;
    return;
  }
  if (rotate && keys.start->count != 0) {
    List* l = keys.start;
    l->cursor = (l->cursor + 1) % l->count;
    if ((RAS1_Sync(&RAS1__EPB_) & (RAS1_DETAIL | RAS1_FLOW)) == (RAS1_DETAIL | RAS1_FLOW))
      RAS1_Printf(&RAS1__EPB_, __LINE__, "array %p, pos %d, cnt %d\n", static_cast<void*>(l),
                  static_cast<int>(l->cursor), static_cast<int>(l->count));
    if (!exhausted) --next;
  }
  *handle = exhausted ? 0 : static_cast<uint32_t>(next);
  *count = gathered;
  *status = 0;
}

void QRPD0_FormatEntry(RAS1_EPB* block, int line, const lb__pid_t* partition,
                       const lb__entry_t* entry, const char* heading, ...) {
  BSS1_Format* f = nullptr;
  if (RAS1_BeginFormat(block, line, RAS1_ALL, &f) != 0 || f == nullptr) return;
  va_list arguments;
  va_start(arguments, heading);
  BSS1_ProcessFormat(f, heading, arguments);
  va_end(arguments);
  if (partition && partition->name[0])
    BSS1_PrintFormat(f, "%12s: %.*s\n", "partition", 32, partition->name);
  char text[QRP_UUID_TEXT];
  uuid__encode(&entry->object, text);
  BSS1_PrintFormat(f, "%12s: %s\n", "object", text);
  uuid__encode(&entry->type, text);
  BSS1_PrintFormat(f, "%12s: %s\n", "type", text);
  uuid__encode(&entry->interface, text);
  BSS1_PrintFormat(f, "%12s: %s\n", "interface", text);
  BSS1_PrintFormat(f, "%12s: %.64s\n", "annotation", entry->annotation);
  BSS1_PrintFormat(f, "%12s: 0x%-12lX%12s: %-12lu\n", "flags",
                   static_cast<unsigned long>(entry->flags), "addr-len",
                   static_cast<unsigned long>(entry->saddr_len));
  char name[101];
  uint32_t name_length = 100;
  uint32_t port = 0;
  status__t st = 1;
  uint32_t length = entry->saddr_len <= sizeof entry->saddr ? entry->saddr_len : 0;
  if (length) socket__to_numeric_name(entry->saddr, length, name, &name_length, &port, &st);
  if (st == 0) {
    name[name_length < 100 ? name_length : 100] = '\0';
    BSS1_PrintFormat(f, "%12s: %s[%lu]\n", "saddr", name, static_cast<unsigned long>(port));
  } else if (length) {
    BSS1_Dump(f, entry->saddr, length, nullptr);
  }
  BSS1_EndFormat(f);
}
