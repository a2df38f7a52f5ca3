/*
 * Adds, deletes and replaces records, keeping the data file, the hole lists and the index keys in
 * step. An operation clears the error, takes the database lock through Locked, passes Writable and
 * makes the database current before it touches the file. An add writes the record first, since its
 * keys need the address. A delete or replace starts from the cursor and reads the old record for
 * its key values, then changes the slot and after it the indexes. A failure answers -1; a cursor
 * that stands on no record can answer with its state instead.
 */
#include <cstring>

#include "files/trace.h"
#include "isam/format.h"
#include "isam/operations.h"
#include "qfn/bytes.h"

namespace qbsfiles::isam {

namespace {

// Changes on a database opened read-only are refused before any hole key or slot moves.
bool Writable(isam_db* db) {
  if (db->mode == kModeReadWrite) {
    // Set before anything is written, so a change that fails halfway still leaves the database
    // marked. An add refused later, as for a duplicate key, marks it too.
    db->changed = true;
    return true;
  }
  KF_ERROR("Database %s is open for reading only", db->data_name.c_str());
  SetError(7);
  return false;
}

// The address of the cursor's record for a delete or replace: 1, the state, or -1.
int ChangedAddress(isam_index* index, int32_t* address) {
  // Index number 0 goes by address: its cursor is the slot kept in the object, with no tree to
  // ask.
  if (index->number == 0) {
    *address = index->slot;
    return 1;
  }
  int at = qbscbcur(index->tree, address);
  // The tree's cursor can be off either end although the state said otherwise; the state is
  // corrected and becomes the answer.
  if (at == QBSCB_BOI || at == QBSCB_EOI) {
    index->state = at;
    return at;
  }
  if (at != 1) {
    SetError(9);
    return -1;
  }
  return 1;
}

// Leaves the cursor on the record just added. For index 0 the address is enough, and key and
// length are not read.
int PositionOnNewRecord(isam_index* index, const uint8_t* key, int length, int32_t address) {
  index->state = kCursorOnRecord;
  if (index->number == 0) {
    index->slot = address;
    return 1;
  }
  // The address goes in with the key, because records may share a key in an index that is not
  // unique and the cursor must stand on this one.
  int32_t item = address;
  if (qbscbfit(index->tree, key, length, &item) != QBSCB_FOUND) {
    KF_ERROR("Unable to verify record insertion");
    SetError(7);
    return -1;
  }
  return 1;
}

// The values laid end to end as they go into a slot, without the length word. The first null ends
// the record, so a value after it is dropped.
std::vector<uint8_t> RecordBytes(const isam_db* db, FieldValues values) {
  std::vector<uint8_t> bytes;
  for (size_t field = 0; field < db->field_count && values[field] != nullptr; ++field) {
    uint32_t width = FieldWidth(db, field, values[field]);
    bytes.insert(bytes.end(), values[field], values[field] + width);
  }
  return bytes;
}

// Length word and bytes go out in one write. length_word may exceed bytes.size(): the slot then
// keeps its size and its last bytes stay as they were.
bool WriteSlot(isam_db* db, int32_t address, int32_t length_word,
               const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> slot(4 + bytes.size());
  qfn::StoreLE32(slot.data(), static_cast<uint32_t>(length_word));
  std::copy(bytes.begin(), bytes.end(), slot.begin() + 4);
  if (lseek(db->data_file.get(), address, 0) != address ||
      qbsfiles::write(db->data_file.get(), slot.data(), static_cast<uint32_t>(slot.size())) !=
          static_cast<int>(slot.size())) {
    SetError(7);
    return false;
  }
  return true;
}

// Replaces the cursor's record, in place when it fits and the slot may be written over, otherwise
// in a new slot. For an old size o of 50 in a slot that may be written over, a new size n of 60
// moves, 46 to 50 keep the slot whole, and 45 or less split a hole off its end. The caller holds
// the lock and has passed Writable.
int modify_record(isam_db* db, isam_index* index, FieldValues values) {
  SetCurrentDb(db);
  if (index->state != kCursorOnRecord) {
    KF_ERROR("Cursor position invalid - %d", index->state);
    return index->state;
  }
  int32_t address = 0;
  int at = ChangedAddress(index, &address);
  if (at != 1) return at;
  if (index->number != 0)
    KF_TRACE(kLevelDetail, "Tree = %p, ptr = %d", static_cast<void*>(index->tree),
             static_cast<int>(address));
  // The old values must be read before the slot is written: I_modindexes gets them to find the old
  // keys.
  FetchedRecord old;
  if (!I_fetchrec(db, address, &old)) return -1;
  const std::vector<uint8_t> bytes = RecordBytes(db, values);
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  const uint32_t o = static_cast<uint32_t>(old.data.size());
  int32_t new_address = address;
  bool old_slot_unlisted = false;
  // A record live at the last flush is never written over before the next one: it is
  // replaced elsewhere, so that a power loss finds it whole or the new one.
  if (n > o || !WrittenSinceFlush(db, address)) {
    // The new copy is written before the old slot is freed, so a failed write leaves the old
    // record and its keys in place.
    if (I_adddata(db, values, &new_address) != 1) return -1;
    if (I_add_hole(db, address, o) != 1) {
      // Never two live copies: the old slot is marked free even when the hole lists
      // cannot take it (its bytes are then lost to later adds).
      uint8_t word[4];
      qfn::StoreLE32(word, static_cast<uint32_t>(-static_cast<int32_t>(o)));
      if (lseek(db->data_file.get(), address, 0) == address)
        qbsfiles::write(db->data_file.get(), word, 4);
      old_slot_unlisted = true;
    }
  } else if (n + 4 >= o) {
    // At most four bytes are left over, too few for a length word and any data, so the slot keeps
    // its old length o with the spare bytes inside it.
    if (!WriteSlot(db, address, static_cast<int32_t>(o), bytes)) return -1;
  } else {
    if (!WriteSlot(db, address, static_cast<int32_t>(n), bytes)) return -1;
    // The rest becomes a hole with its own length word: at address 1000, o 50 and n 30 give a hole
    // of 16 at 1034, and 4 + 30 + 4 + 16 is the old 54 bytes.
    if (I_add_hole(db, static_cast<int32_t>(address + n + 4), o - 4 - n) != 1) return -1;
  }
  if (I_modindexes(db, index, old.fields.data(), address, values, new_address) != 1) return -1;
  // Reported only now: the keys had to follow the record to its new address first, or they would
  // still lead to the slot marked free.
  if (old_slot_unlisted) {
    SetError(9);
    return -1;
  }
  return 1;
}

}  // namespace

// A null index adds the record without placing a cursor; the lock is then taken through Db.
int iaddrec(isam_db* db, isam_index* index, FieldValues values) {
  SetError(0);
  Locked locked;
  if (!(index != nullptr ? locked.Index(db, index) : locked.Db(db))) return -1;
  if (!Writable(db)) return -1;
  SetCurrentDb(db);
  int32_t address = 0;
  if (I_adddata(db, values, &address) != 1) return -1;
  if (I_upindexes(db, values, address) != 1) return -1;
  if (index == nullptr) return 1;
  IsamGlobals* globals = ThreadGlobals();
  // The record and its keys are in by now. A failure from here on concerns the cursor only and
  // does not take them out.
  int length = 0;
  if (index->number != 0) {
    length = I_reckey(index, values, globals->key_buffer.data(), globals->key_buffer.size());
    if (length < 0) {
      KF_ERROR("Unable to construct key");
      return -1;
    }
  }
  return PositionOnNewRecord(index, globals->key_buffer.data(), length, address);
}

// Adds a record from ready-made bytes. The caller's key comes without the index number, which is
// put before it here, and serves the duplicate check and the cursor; I_updateindexes gets the
// record's bytes, not this key.
int iaddrec2(isam_db* db, isam_index* index, const uint8_t* key, int key_length,
             const uint8_t* record, int length) {
  SetError(0);
  Locked locked;
  if (!(index != nullptr ? locked.Index(db, index) : locked.Db(db))) return -1;
  IsamGlobals* globals = ThreadGlobals();
  if (globals == nullptr) {
    SetError(5);
    return -1;
  }
  if (!Writable(db)) return -1;
  SetCurrentDb(db);
  std::vector<uint8_t>& search = globals->key_buffer;
  const bool numbered = index != nullptr && index->number != 0;
  if (numbered) {
    // The number takes one byte beside the key: a buffer of 256 holds a key of at most 255.
    if (key_length < 0 || static_cast<size_t>(key_length) + 1 > search.size()) {
      SetError(11);
      return -1;
    }
    search[0] = static_cast<uint8_t>(index->number);
    if (key_length > 0) std::memcpy(search.data() + 1, key, static_cast<size_t>(key_length));
  }
  // A duplicate is refused before any byte reaches the data file. Only the index passed in is
  // asked here, not other unique ones.
  if (numbered && index->unique_count != 0) {
    int32_t item = 0;
    if (qbscbfnd(index->tree, search.data(), key_length + 1, &item) == QBSCB_FOUND) {
      SetError(9);
      *qbscbecd() = QBSCB_DUPLICATE_PAIR;
      *qbscbccd() = 21;
      // For index files whose name starts this way the refusal is not logged; the error and the
      // answer are the same.
      if (db->index_name.compare(0, 8, "QA1CSTSH") != 0)
        KF_ERROR("Duplicate key for index %s in %s", index->name.c_str(), db->index_name.c_str());
      return -1;
    }
  }
  // minimum_record_length counts the length word: a value of 24 means 20 data bytes, exactly 20
  // when records are of fixed length, 20 or more otherwise.
  const int minimum = static_cast<int>(db->minimum_record_length) - 4;
  if (length < 0 || (db->fixed_length ? length != minimum : length < minimum)) {
    KF_ERROR("Record length %d does not match db def (%d)", length, minimum);
    SetError(7);
    return -1;
  }
  int32_t address = 0;
  if (I_insdata(db, record, static_cast<uint32_t>(length), &address) != 1) return -1;
  if (I_updateindexes(db, record, static_cast<uint32_t>(length), address) != 1) return -1;
  if (index == nullptr) return 1;
  // The search key was made before the keys were added; make it again for the cursor.
  if (numbered) {
    search[0] = static_cast<uint8_t>(index->number);
    if (key_length > 0) std::memcpy(search.data() + 1, key, static_cast<size_t>(key_length));
  }
  return PositionOnNewRecord(index, search.data(), key_length + 1, address);
}

int idelrec(isam_db* db, isam_index* index) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  if (!Writable(db)) return -1;
  SetCurrentDb(db);
  // Unlike a replace, which answers with the state, a delete with no current record is error 4 and
  // -1.
  if (index->state != kCursorOnRecord) {
    SetError(4);
    if (index->state == kCursorMovedOff)
      KF_ERROR("Current record pointer changed by a concurrent update");
    else
      KF_ERROR("No current record to delete");
    return -1;
  }
  int32_t address = 0;
  int at = ChangedAddress(index, &address);
  if (at != 1) return at;
  KF_TRACE(kLevelDetail, "Request to delete record at %d", static_cast<int>(address));
  FetchedRecord record;
  // Fetched before the slot is freed: I_add_hole can turn the length word negative, which
  // I_fetchrec refuses as deleted, and the keys to remove come from the copy in record.
  if (!I_fetchrec(db, address, &record)) {
    KF_ERROR("Unable to fetch record to be deleted");
    return -1;
  }
  if (I_add_hole(db, address, static_cast<uint32_t>(record.data.size())) != 1) return -1;
  return I_delindexes(db, index, record.fields.data(), address);
}

int imodrec(isam_db* db, isam_index* index, FieldValues values) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  if (!Writable(db)) return -1;
  return modify_record(db, index, values);
}

int imodrec2(isam_db* db, isam_index* index, const uint8_t* record, int length) {
  SetError(0);
  Locked locked;
  if (!locked.Index(db, index)) return -1;
  if (!Writable(db)) return -1;
  std::vector<const uint8_t*> fields;
  // The pointers lead into the caller's buffer. A negative length counts as 0, and bytes past the
  // last field that fits are not stored.
  I_split_rec(db, record, length < 0 ? 0 : static_cast<uint32_t>(length), &fields);
  return modify_record(db, index, fields.data());
}

}  // namespace qbsfiles::isam
