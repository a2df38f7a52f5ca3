/*
 * Keeps records by key in chained buckets and charges their storage, by formula, against an
 * optional limit. VXO2_HashPut looks for a duplicate, has VOX2_HashReHash add buckets once the
 * count reaches the threshold, and then links the entry; VOX2_HashClean later removes records by
 * age. Each entry keeps its full hash, so growth moves entries without reading their keys. The
 * count, capacity, threshold and charged bytes must change along with the buckets, because the
 * next insertion decides by them.
 */
#include "change_table.h"

#include <cstring>
#include <new>

#include "codes.h"
#include "sys_seam.h"

namespace qlbsieve {

namespace {

uint64_t tableCharge(uint64_t capacity) { return capacity * 4 + 24; }
// Adds 32 bytes to the key length and rounds up to a multiple of 16: a 4-byte key costs 48, a
// 16-byte key also 48, a 17-byte key 64. Insertion and removal must use the same formula, or
// currentHeap drifts.
uint64_t entryCharge(int32_t keyLen) { return (uint64_t(keyLen) + 32 + 15) / 16 * 16; }

// Lengths are compared first, so memcmp does not read past the shorter key, and an empty key
// matches without its pointers being used.
bool sameKey(const ChangeEntry* en, const uint8_t* key, int32_t keyLen) {
  const auto& k = en->record->key;
  return k.size() == size_t(keyLen) &&
         (keyLen == 0 || std::memcmp(k.data(), key, size_t(keyLen)) == 0);
}

}  // namespace

ChangeTable::~ChangeTable() {
  for (ChangeEntry* head : buckets) {
    while (head) {
      ChangeEntry* next = head->next;
      delete head->record;
      delete head;
      head = next;
    }
  }
}

// Starts from the length and adds each byte as a signed number after a shift by four bits: the
// single byte 0xFF gives 16 - 1 = 15. Bits that reach the top four are folded into bits 4 to 7 and
// cleared, so the next shift loses nothing. A result of 0, as for an empty key, becomes
// 0xFFFFFFFF.
uint32_t VXO2_HashValue(const uint8_t* key, int32_t keyLen) {
  uint32_t h = uint32_t(keyLen);
  for (int32_t i = 0; i < keyLen; ++i) {
    h = (h << 4) + uint32_t(int32_t(int8_t(key[i])));
    const uint32_t top = h & 0xF0000000u;
    if (top) {
      h ^= top >> 24;
      h &= ~top;
    }
  }
  return h == 0 ? 0xFFFFFFFFu : h;
}

ChangeTable* VXO2_HashInit(uint32_t capacity, float loadFactor, uint64_t heapLimit) {
  if (capacity == 0) capacity = 200;
  // Written as a negated comparison so that a NaN takes the default as well as zero and negative
  // factors.
  if (!(loadFactor > 0)) loadFactor = 0.75f;
  // The buckets alone must fit the limit: 200 of them are charged 200 * 4 + 24 = 824 bytes, so a
  // limit of 800 gives no table.
  if (heapLimit != 0 && heapLimit < tableCharge(capacity)) {
    if (sys::traceOn(sys::kError | sys::kDetail)) {
      sys::tracef("Failure to allocate %llu bytes for hashtable, heap limit: %llu",
                  (unsigned long long)tableCharge(capacity), (unsigned long long)heapLimit);
    }
    return nullptr;
  }
  auto* t = new (std::nothrow) ChangeTable;
  if (!t) return nullptr;
  try {
    t->buckets.assign(capacity, nullptr);
  } catch (const std::bad_alloc&) {
    delete t;
    return nullptr;
  }
  t->capacity = capacity;
  t->loadFactor = loadFactor;
  // The fraction is cut off: capacity 200 with factor 0.75 gives a threshold of 150, so the 151st
  // insertion is the one that asks for growth.
  t->threshold = uint32_t(double(capacity) * loadFactor);
  t->heapLimit = heapLimit;
  t->currentHeap = tableCharge(capacity);
  if (sys::traceOn(sys::kHashStats)) {
    sys::tracef("Capacity:%u,LoadFactor:%.2f (Threshold:%u),HeapLimit:%llu,CurrentHeap:%llu",
                t->capacity, double(t->loadFactor), t->threshold, (unsigned long long)t->heapLimit,
                (unsigned long long)t->currentHeap);
  }
  return t;
}

int32_t VXO2_HashGet(ChangeTable* table, const uint8_t* key, int32_t keyLen, KeyRecord** record) {
  const uint32_t h = VXO2_HashValue(key, keyLen);
  for (ChangeEntry* en = table->buckets[h % table->capacity]; en; en = en->next) {
    if (sameKey(en, key, keyLen)) {
      *record = en->record;
      return 0;
    }
  }
  return kNotFound;
}

bool VOX2_HashReHash(ChangeTable* table) {
  // Doubling plus one keeps the capacity odd after growth, as 200 becomes 401. It is worked out in
  // 64 bits so that the limit check sees the true number.
  const uint64_t grown = uint64_t(table->capacity) * 2 + 1;
  if (grown > 0x7FFFFFFFu) return false;
  const uint32_t newCapacity = uint32_t(grown);
  // The limit bounds buckets and entries together: growth that would pass
  // it is refused as well.
  const uint64_t grownHeap = table->currentHeap + uint64_t(newCapacity - table->capacity) * 4;
  if (table->heapLimit != 0 &&
      (table->heapLimit < tableCharge(newCapacity) || grownHeap > table->heapLimit)) {
    if (sys::traceOn(sys::kError | sys::kDetail)) {
      sys::tracef(
          "Failure to allocate %llu bytes for hashtable, heap limit: %llu, current heap: %llu",
          (unsigned long long)newCapacity * 4, (unsigned long long)table->heapLimit,
          (unsigned long long)tableCharge(newCapacity));
    }
    return false;
  }
  std::vector<ChangeEntry*> fresh;
  try {
    // The new buckets are allocated before any entry is moved, so a failure here leaves the table
    // as it was.
    fresh.assign(newCapacity, nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint32_t used = 0, collided = 0, deepest = 0, collidedDepth = 0;
  for (ChangeEntry* head : table->buckets) {
    uint32_t depth = 0;
    while (head) {
      // The successor is saved first because linking the entry into its new bucket overwrites
      // next. Entries go in at the head, so their order within a chain can change.
      ChangeEntry* next = head->next;
      ChangeEntry*& slot = fresh[head->hash % newCapacity];
      head->next = slot;
      slot = head;
      head = next;
      ++depth;
    }
    // These figures describe the chains as they were before growth, since depth is counted along
    // the old buckets.
    if (depth) ++used;
    if (depth > 1) {
      ++collided;
      collidedDepth += depth;
    }
    if (depth > deepest) deepest = depth;
  }
  const uint32_t oldCapacity = table->capacity;
  table->buckets.swap(fresh);
  table->capacity = newCapacity;
  table->threshold = uint32_t(double(newCapacity) * table->loadFactor);
  table->currentHeap += uint64_t(newCapacity - oldCapacity) * 4;
  if (sys::traceOn(sys::kHashStats)) {
    sys::tracef("OldCapacity:%u, NewCapacity:%u,LoadFactor:%.2f,(Threshold:%u),CurrentSize:%u",
                oldCapacity, newCapacity, double(table->loadFactor), table->threshold,
                table->count);
    sys::tracef("Total HashBuckets Used:%u,Collision Buckets: %u", used, collided);
    sys::tracef("MaxCollisionDepth:%u, AvgCollisionDepth:%u", deepest,
                collided ? collidedDepth / collided : 1u);
  }
  return true;
}

int32_t VXO2_HashPut(ChangeTable* table, const uint8_t* key, int32_t keyLen, KeyRecord* record) {
  const uint32_t h = VXO2_HashValue(key, keyLen);
  // Duplicates are looked for before any growth, so a key already present returns kKeyPresent and
  // changes nothing, even in a full table.
  for (ChangeEntry* en = table->buckets[h % table->capacity]; en; en = en->next) {
    if (en->hash == h && sameKey(en, key, keyLen)) return kKeyPresent;
  }
  if (table->count >= table->threshold && !VOX2_HashReHash(table)) return kNoRoom;
  const uint64_t charge = entryCharge(keyLen);
  if (table->heapLimit != 0 && table->currentHeap + charge > table->heapLimit) {
    if (sys::traceOn(sys::kError | sys::kDetail)) {
      sys::tracef(
          "Failure to allocate %llu bytes for hashtable, heap limit: %llu, current heap: %llu",
          (unsigned long long)charge, (unsigned long long)table->heapLimit,
          (unsigned long long)table->currentHeap);
    }
    return kNoRoom;
  }
  auto* en = new (std::nothrow) ChangeEntry{record, h, nullptr};
  if (!en) return kNoRoom;
  // The bucket is worked out again from the current capacity, because growth above may have
  // changed it since the duplicate search.
  ChangeEntry** tail = &table->buckets[h % table->capacity];
  while (*tail) tail = &(*tail)->next;
  *tail = en;
  ++table->count;
  table->currentHeap += charge;
  if (sys::traceOn(sys::kDetail)) {
    sys::tracef("tablesize = %u , current heap = %llu", table->count,
                (unsigned long long)table->currentHeap);
  }
  return 0;
}

void VOX2_HashClean(ChangeTable* table, uint64_t stamp) {
  const bool detail = sys::traceOn(sys::kDetail);
  if (detail) {
    sys::tracef("at VXO2_HashClean entry, tablesize = %u , current heap = %llu, timestamp = %llu",
                table->count, (unsigned long long)table->currentHeap, (unsigned long long)stamp);
  }
  for (ChangeEntry*& head : table->buckets) {
    ChangeEntry** link = &head;
    while (*link) {
      ChangeEntry* en = *link;
      // Only records older than the stamp go; one whose currentStamp equals it stays.
      if (en->record->currentStamp < stamp) {
        if (detail) {
          sys::tracef("removing entry with timestamp = %llu",
                      (unsigned long long)en->record->currentStamp);
          sys::traceDump(en->record->key.data(), int32_t(en->record->key.size()));
        }
        *link = en->next;
        --table->count;
        // The charge is taken back before the record is deleted, as the key's size is read from
        // it. The buckets keep their number, so only the entries' share is returned.
        table->currentHeap -= entryCharge(int32_t(en->record->key.size()));
        delete en->record;
        delete en;
      } else {
        link = &en->next;
      }
    }
  }
  if (detail) {
    sys::tracef("at VXO2_HashClean exit, tablesize = %u , current heap = %llu", table->count,
                (unsigned long long)table->currentHeap);
  }
}

uint32_t VXO2_HashCount(const ChangeTable* table) { return table ? table->count : 0; }

}  // namespace qlbsieve
