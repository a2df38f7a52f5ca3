#include <map>
#include <vector>

#include "files/trace.h"
#include "isam/format.h"
#include "isam/records.h"
#include "isam/state.h"
#include "isam/utilities.h"
#include "qfn/bytes.h"

namespace qbsfiles::isam {

namespace {

bool HasPair(cb_tree* tree, const uint8_t* key, int length, int32_t item) {
  int32_t found = item;
  return qbscbfit(tree, key, length, &found) == QBSCB_FOUND;
}

}  // namespace

bool KeysNameRecord(isam_db* db, const FetchedRecord& record, std::vector<uint8_t>* key) {
  for (const auto& index : db->own_indexes) {
    if (index->number == 0) continue;
    int made = I_reckey(index.get(), record.fields.data(), key->data(), key->size());
    if (made < 0 || !HasPair(index->tree, key->data(), made, record.address)) return false;
  }
  return true;
}

bool WalkDataFile(isam_db* db, DataFileWalk* walk) {
  const int64_t end = file_size(db->data_file.get());
  if (end < 0) return false;
  int64_t at = db->data_start;
  while (at < end) {
    int32_t length = 0;
    if (at + 4 > end) {
      walk->torn_tail = true;
      break;
    }
    if (I_reclen(db, static_cast<int32_t>(at), &length) != 1) return false;
    const int64_t size = length < 0 ? -int64_t{length} : length;
    if (at + 4 + size > end) {
      // Only a record being appended when its writer died ends past the file.
      if (length <= 0 || length > kTornRecordLimit) return false;
      walk->torn_tail = true;
      break;
    }
    walk->slots.push_back({static_cast<int32_t>(at), length});
    at += 4 + size;
  }
  walk->end = at;
  return true;
}

bool CrossCheck(isam_db* db) {
  if (db->holes == nullptr) return false;
  SetCurrentDb(db);
  DataFileWalk walk;
  if (!WalkDataFile(db, &walk) || walk.torn_tail) return false;
  std::map<int, uint64_t> expected;  // keys per class: index numbers, 0xFE, 0xFF
  std::vector<uint8_t> key(ThreadGlobals()->key_buffer.size());
  for (const DataSlot& slot : walk.slots) {
    const int32_t address = slot.address;
    if (slot.length > 0) {
      FetchedRecord record;
      if (!I_fetchrec(db, address, &record) || !KeysNameRecord(db, record, &key)) return false;
      for (const auto& index : db->own_indexes) {
        if (index->number != 0) ++expected[index->number];
      }
    } else if (slot.length < 0) {
      const uint32_t hole = static_cast<uint32_t>(-int64_t{slot.length});
      std::vector<uint8_t> by_offset = HoleKey(kClassOffsetHole, static_cast<uint32_t>(address));
      std::vector<uint8_t> by_size = HoleKey(kClassSizeHole, hole);
      if (!HasPair(db->holes, by_offset.data(), kHoleKeySize, static_cast<int32_t>(hole)) ||
          !HasPair(db->holes, by_size.data(), kHoleKeySize, address))
        return false;
      ++expected[kClassOffsetHole];
      ++expected[kClassSizeHole];
    }
  }
  // Every pair was found above; equal counts leave no key without its slot.
  std::map<int, uint64_t> counted;
  int32_t item = 0;
  uint8_t first = 0;
  for (int step = qbscbhd(db->holes, &item); step == 1; step = qbscbnxt(db->holes, &item)) {
    if (qbscbkey(db->holes, &first, 1) != 1) return false;
    if (first != kClassDescription) ++counted[first];
  }
  if (counted != expected) {
    KF_TRACE(kLevelDetail, "Keys of %s do not match its records", db->index_name.c_str());
    return false;
  }
  return true;
}

}  // namespace qbsfiles::isam
