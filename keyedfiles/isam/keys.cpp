/*
 * Builds index keys from field values and keeps the trees and cursors in step when a record is
 * added, deleted or replaced. BuildKey makes the keys, for I_reckey from the values of a whole
 * record and for I_gluekey from values in key field order. I_upindexes, I_delindexes and
 * I_modindexes go through own_indexes with them; the physical index, number 0, has no tree and is
 * skipped or has its position moved. When an index refuses its key, I_upindexes and I_modindexes
 * try to put back the ones already changed.
 */
#include <algorithm>
#include <cstring>

#include "btree/tree.h"
#include "files/trace.h"
#include "isam/format.h"
#include "isam/index_desc.h"
#include "isam/key_order.h"
#include "isam/records.h"
#include "isam/state.h"
#include "qfn/bss1.h"

namespace qbsfiles::isam {

namespace {

// The bytes of key field position of index for value at out: their count, or 0 (error 11).
size_t I_nextfield(const isam_index* index, size_t position, const uint8_t* value, uint8_t* out,
                   size_t room) {
  const isam_db* db = index->db;
  const size_t field = static_cast<size_t>(index->key_fields[position]);
  const uint8_t type = db->types[field];
  const uint8_t* from = value;
  size_t count = 0;
  bool terminate = false;
  if (type == I_STRING || type == I_CSTRING) {
    const size_t length = std::strlen(reinterpret_cast<const char*>(value));
    count = length;
    terminate = true;
    // Segment {3, 4} of "customer" takes "tome": 8 - 3 leaves 5 characters, cut to 4, and with the
    // NUL 5 bytes are written. A start at or past the end gives an empty value, which is the NUL
    // alone.
    if (!index->segments.empty() && index->segments[position].second > 0) {
      const size_t start = static_cast<size_t>(index->segments[position].first);
      const size_t take = static_cast<size_t>(index->segments[position].second);
      if (start >= length) {
        count = 0;
      } else {
        from = value + start;
        count = length - start > take ? take : length - start;
      }
    }
  } else {
    count = FieldWidth(db, field, value);
  }
  const size_t total = count + (terminate ? 1 : 0);
  if (total > room) {
    SetError(11);
    return 0;
  }
  std::memcpy(out, from, count);
  if (terminate) out[count] = 0;
  return total;
}

int BuildKey(const isam_index* index, const uint8_t* const* values, size_t count, bool by_field,
             uint8_t* key, size_t room) {
  if (room < 1) {
    SetError(11);
    return -1;
  }
  // The index number is the class byte, which keeps the keys of the indexes apart in the shared
  // file.
  key[0] = static_cast<uint8_t>(index->number);
  size_t at = 1;
  for (size_t i = 0; i < index->key_fields.size(); ++i) {
    // With key fields {2, 0} a record supplies values[2] and then values[0]; glued values are
    // already in key order and are read as values[0] and then values[1].
    const size_t source = by_field ? static_cast<size_t>(index->key_fields[i]) : i;
    // The first missing value ends the key, so I_gluekey can make a shorter key from the leading
    // fields alone.
    if (source >= count || values[source] == nullptr) break;
    size_t written = I_nextfield(index, i, values[source], key + at, room - at);
    if (written == 0) return -1;
    at += written;
  }
  return static_cast<int>(at);
}

bool OnAddress(isam_index* index, int32_t address) {
  if (index->number == 0) return index->state == kCursorOnRecord && index->slot == address;
  int32_t item = 0;
  return qbscbcur(index->tree, &item) == 1 && item == address;
}

// Steps a cursor off a record that another cursor changed: 1, or -1.
int StepOff(isam_db* db, isam_index* cursor, bool is_changer, int32_t address) {
  int old_item = static_cast<int>(address);
  int result = I_findnext(db, cursor);
  if (result == -1 && cursor->number != 0) return -1;
  // Marked for cursors other than the one that made the change, whose own state is left as
  // I_findnext set it.
  if (!is_changer) cursor->state = kCursorMovedOff;
  int32_t now = 0;
  if (cursor->number != 0) qbscbcur(cursor->tree, &now);
  KF_TRACE(kLevelDetail, "Reseting cursor for index %p from %d to %d", static_cast<void*>(cursor),
           old_item, static_cast<int>(now));
  return 1;
}

// The index of a name: equal ignoring case, or the index's name has ',' right after it.
bool i_compareIndexName(const isam_index* index, const char* name) {
  const size_t length = std::strlen(name);
  if (BSS1_Match(index->name.c_str(), name, 0) == 0) return true;
  // "cust" names "cust,U" but not "customer". Checking the size first keeps name[length] within
  // the name.
  return index->name.size() > length && index->name[length] == ',' &&
         BSS1_Match(index->name.c_str(), name, length) == 0;
}

}  // namespace

int I_up1index(isam_index* index, FieldValues values, int32_t address) {
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    KF_ERROR("Unable to locate thread data");
    SetError(5);
    return -1;
  }
  int length = I_reckey(index, values, globals->key_buffer.data(), globals->key_buffer.size());
  if (length < 0) {
    KF_ERROR("Error making key for index %s", index->name.c_str());
    return -1;
  }
  globals->key_length = length;
  // An index with no ",U" in its name passes 1 and so takes equal keys from several records; a
  // unique one passes 0.
  if (qbscbins(index->tree, globals->key_buffer.data(), length, address,
               index->unique_count == 0 ? 1 : 0) != 1) {
    KF_ERROR("Unable to add key to index %s - error code %d", index->name.c_str(), *qbscbecd());
    SetError(9);
    return -1;
  }
  return 1;
}

int I_del1index(isam_index* index, FieldValues values, int32_t address) {
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    SetError(5);
    return -1;
  }
  int length = I_reckey(index, values, globals->key_buffer.data(), globals->key_buffer.size());
  if (length < 0) return -1;
  // The pair is named by key and address, so values must be those the record was indexed with.
  if (qbscbdel(index->tree, globals->key_buffer.data(), length, address) != 1) {
    SetError(9);
    return -1;
  }
  return RederiveState(index);
}

int I_reckey(const isam_index* index, FieldValues values, uint8_t* key, size_t room) {
  return BuildKey(index, values, index->db->field_count, true, key, room);
}

int I_gluekey(const isam_index* index, const uint8_t* const* key_values, size_t count, uint8_t* key,
              size_t room) {
  int length = BuildKey(index, key_values, count, false, key, room);
  if (length < 0) {
    KF_ERROR("Error glueing keyfield %d, type = %d", 0, 0);
    SetError(11);
  }
  return length;
}

isam_index* FindOwnIndex(isam_db* db, const char* name) {
  for (const auto& index : db->own_indexes) {
    // The first match in list order wins: if "a" and "a,U" both exist, asking for "a" gives the
    // one nearer the front.
    if (i_compareIndexName(index.get(), name)) return index.get();
  }
  return nullptr;
}

int I_upindexes(isam_db* db, FieldValues values, int32_t address) {
  for (auto failing = db->own_indexes.begin(); failing != db->own_indexes.end(); ++failing) {
    if ((*failing)->number == 0 || I_up1index(failing->get(), values, address) == 1) continue;
    // Saved here because the undo below makes tree calls of its own that can replace these codes.
    const int32_t error = *qbscbecd();
    const int32_t context = *qbscbccd();
    const int isam_error = ErrorNumber();
    for (auto added = db->own_indexes.begin(); added != failing; ++added) {
      if ((*added)->number != 0) I_del1index(added->get(), values, address);
    }
    // The record's slot is turned into a hole as part of the undo, so after -1 the caller must not
    // go on using the address.
    int32_t length = 0;
    if (I_reclen(db, address, &length) == 1 && length > 0)
      I_add_hole(db, address, static_cast<uint32_t>(length));
    *qbscbecd() = error;
    *qbscbccd() = context;
    SetError(isam_error);
    return -1;
  }
  return 1;
}

int I_updateindexes(isam_db* db, const uint8_t* buffer, uint32_t length, int32_t address) {
  std::vector<const uint8_t*> fields;
  I_split_rec(db, buffer, length, &fields);
  // field_values is not resized, so it must already have room for all the fields the split
  // returns.
  std::copy(fields.begin(), fields.end(), db->field_values.begin());
  return I_upindexes(db, db->field_values.data(), address);
}

int I_delindexes(isam_db* db, isam_index* deleting, FieldValues values, int32_t address) {
  int result = 1;
  // Cursors are stepped before the deletes: OnAddress and I_findnext need the pair under the
  // cursor still to be there.
  for (const auto& cursor : db->user_cursors) {
    if (OnAddress(cursor.get(), address) &&
        StepOff(db, cursor.get(), cursor.get() == deleting, address) != 1)
      result = -1;
  }
  for (const auto& index : db->own_indexes) {
    if (index->number != 0) {
      // A failure does not stop the loop, so the other indexes still get their delete for this
      // record.
      if (I_del1index(index.get(), values, address) != 1) result = -1;
    } else if (OnAddress(index.get(), address)) {
      // The physical cursor on the freed slot moves on to the next slot.
      I_findnext(db, index.get());
    }
  }
  return result;
}

int I_modindexes(isam_db* db, isam_index* modifying, FieldValues old_values, int32_t old_address,
                 FieldValues new_values, int32_t new_address) {
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    SetError(5);
    return -1;
  }
  std::vector<uint8_t>& old_key = globals->key_buffer;
  std::vector<uint8_t> new_key(old_key.size());
  // The user cursors on the old record, found before its keys move.
  std::vector<isam_index*> on_record;
  for (const auto& cursor : db->user_cursors) {
    if (cursor.get() != modifying && OnAddress(cursor.get(), old_address))
      on_record.push_back(cursor.get());
  }
  // failing ends as the first index that was not changed, or at end() when all were; the roll back
  // relies on this split.
  auto failing = db->own_indexes.begin();
  bool key_failed = false;
  for (; failing != db->own_indexes.end(); ++failing) {
    isam_index* index = failing->get();
    if (index->number == 0) {
      if (index == modifying || index->slot == old_address) {
        index->slot = new_address;
        index->state = kCursorOnRecord;
      }
      continue;
    }
    int old_length = I_reckey(index, old_values, old_key.data(), old_key.size());
    int new_length = I_reckey(index, new_values, new_key.data(), new_key.size());
    // Both keys are made before the tree is touched, so a key that does not fit leaves this index
    // as it was.
    if (old_length < 0 || new_length < 0) {
      key_failed = true;
      break;
    }
    if (qbscbmod(index->tree, old_key.data(), old_length, old_address, new_key.data(), new_length,
                 new_address, index->unique_count == 0 ? 1 : 0) != 1)
      break;
    if (RederiveState(index) != 1) return -1;
  }
  if (failing == db->own_indexes.end()) {
    // A cursor of the caller's own that replaced its record stays on it, wherever the
    // replace moved its pair.
    if (modifying != nullptr && modifying->number != 0 && modifying->tree != nullptr &&
        std::find_if(db->own_indexes.begin(), db->own_indexes.end(), [modifying](const auto& own) {
          return own.get() == modifying;
        }) == db->own_indexes.end()) {
      // The cursor has its own tree handle, so it is placed by an exact search for the new key and
      // address.
      int length = I_reckey(modifying, new_values, new_key.data(), new_key.size());
      int32_t item = new_address;
      if (length < 0 || qbscbfit(modifying->tree, new_key.data(), length, &item) != QBSCB_FOUND)
        return -1;
      modifying->state = kCursorOnRecord;
    }
    for (isam_index* cursor : on_record) {
      // Still on the old address means the pair did not move, so the cursor has to be stepped by
      // hand.
      if (OnAddress(cursor, old_address)) {
        if (StepOff(db, cursor, false, old_address) != 1) return -1;
      } else {
        // Its pair went with the change, and the tree moved it to the pair that followed.
        cursor->state = kCursorMovedOff;
      }
    }
    return 1;
  }

  // Roll back: the old record is written again and every index names that copy.
  const int32_t btree_error = *qbscbecd();
  int32_t length = 0;
  int32_t copy = 0;
  // The new record's slot is freed first, then the old record is written, possibly somewhere else:
  // copy is its address from now on, not old_address. If one of these steps fails, the indexes are
  // not restored.
  if (I_reclen(db, new_address, &length) == 1 &&
      (length <= 0 || I_add_hole(db, new_address, static_cast<uint32_t>(length)) == 1) &&
      I_adddata(db, old_values, &copy) == 1) {
    for (auto it = db->own_indexes.begin(); it != db->own_indexes.end(); ++it) {
      isam_index* index = it->get();
      if (index->number == 0) {
        if (index == modifying || index->slot == old_address || index->slot == new_address)
          index->slot = copy;
        continue;
      }
      // Indexes before failing hold the new key and address, the others still the old ones. With
      // three indexes and the second failing, positions 0, 1 and 2 give moved true, false and
      // false.
      const bool moved = std::distance(db->own_indexes.begin(), it) <
                         std::distance(db->own_indexes.begin(), failing);
      int old_length = I_reckey(index, old_values, old_key.data(), old_key.size());
      int from_length =
          moved ? I_reckey(index, new_values, new_key.data(), new_key.size()) : old_length;
      const uint8_t* from = moved ? new_key.data() : old_key.data();
      // The final 1 allows duplicates even in a unique index, so uniqueness cannot block the
      // return to the old key.
      if (old_length < 0 || from_length < 0 ||
          qbscbmod(index->tree, from, from_length, moved ? new_address : old_address,
                   old_key.data(), old_length, copy, 1) != 1)
        break;
    }
  }
  // Set last, since the calls above may have set errors of their own: 11 for a key that could not
  // be made, 9 for a tree that refused the change.
  SetError(key_failed ? 11 : 9);
  *qbscbecd() = btree_error;
  return -1;
}

}  // namespace qbsfiles::isam
