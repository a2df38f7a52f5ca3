// Records and free space of a data file (records.cpp), the keys every index keeps of them
// (keys.cpp) and the cursors that reach them (cursors.cpp): the steps the database
// operations share. All run under the database lock with the db object current.
#pragma once

#include <cstdint>
#include <vector>

#include "isam/objects.h"

namespace qbsfiles::isam {

// Field values: one pointer per field in field order, then a null; a null value ends the
// record (the fields after it are absent).
using FieldValues = const uint8_t* const*;

// A record read by its address: its bytes and a pointer per field (field count + 1).
struct FetchedRecord {
  int32_t address = 0;
  std::vector<uint8_t> data;
  std::vector<const uint8_t*> fields;
};

// ---- Records and holes (records.cpp) ----------------------------------------------------

// The key of a hole in the hole lists: its class (by size or by offset), then the value.
std::vector<uint8_t> HoleKey(uint8_t key_class, uint32_t value);

// The width of a field's value: strings with their NUL, numbers their width, binary and
// character fields their length.
uint32_t FieldWidth(const isam_db* db, size_t field, const uint8_t* value);
// Address of room for a record of *length data bytes (raised when it takes a whole
// hole), or 0 with the error set. A hole that holds bytes of a record live at the last
// flush is not taken before the next flush: the record goes to the end of the file.
int32_t I_emptyrec(isam_db* db, uint32_t* length);
// Whether the slot at address was written since the last flush (or lies past the file's
// length then): such a slot may be written over in place.
bool WrittenSinceFlush(const isam_db* db, int32_t address);
// What a flush that made everything current leaves: the data file as it is now.
void SettleAtFlush(isam_db* db);
// Frees the slot at address with size data bytes, merging it with the holes beside it.
int I_add_hole(isam_db* db, int32_t address, uint32_t size);
int I_adddata(isam_db* db, FieldValues values, int32_t* address);
int I_insdata(isam_db* db, const uint8_t* buffer, uint32_t length, int32_t* address);
int I_reclen(isam_db* db, int32_t address, int32_t* length);
int I_read_rec(isam_db* db, int32_t address, uint32_t count, uint8_t* buffer);
// The record at address; false for a hole (error 4) or a read that fails (error 7).
bool I_fetchrec(isam_db* db, int32_t address, FetchedRecord* record);
// Field pointers into a record's bytes; fields that do not fit, and the entry after the
// last field, are null.
void I_split_rec(const isam_db* db, const uint8_t* data, uint32_t length,
                 std::vector<const uint8_t*>* fields);
uint32_t I_datalen(const isam_db* db, const uint8_t* data, uint32_t length);

// ---- Keys (keys.cpp) ------------------------------------------------------------------

// Key of index built from a record's field values (a missing value ends it): its length,
// or -1 (error 11).
int I_reckey(const isam_index* index, FieldValues values, uint8_t* key, size_t room);
// The same from key values in key-field order.
int I_gluekey(const isam_index* index, const uint8_t* const* key_values, size_t count, uint8_t* key,
              size_t room);
// One index's key of a record added or removed: 1, or -1 (5, 9, 11). The removal sets
// the cursor state from where the handle's cursor then stands.
int I_up1index(isam_index* index, FieldValues values, int32_t address);
int I_del1index(isam_index* index, FieldValues values, int32_t address);
int I_upindexes(isam_db* db, FieldValues values, int32_t address);
int I_updateindexes(isam_db* db, const uint8_t* buffer, uint32_t length, int32_t address);
int I_delindexes(isam_db* db, isam_index* deleting, FieldValues values, int32_t address);
int I_modindexes(isam_db* db, isam_index* modifying, FieldValues old_values, int32_t old_address,
                 FieldValues new_values, int32_t new_address);
// The own index of a name (case-blind; "AB" also finds "AB,U"), or null.
isam_index* FindOwnIndex(isam_db* db, const char* name);

// ---- Cursors (cursors.cpp) ------------------------------------------------------------

int I_findhead(isam_db* db, isam_index* index);
int I_findnext(isam_db* db, isam_index* index);
// The address of the cursor's entry: 1, the cursor state, or -1.
int CurrentAddress(isam_index* index, int32_t* address);
// Sets the state from where the handle's cursor stands: 1, or -1.
int RederiveState(isam_index* index);
// 1 when the entry under the handle's cursor is one of the index, 0 another's, -1 none.
int SameIndex(isam_index* index);

}  // namespace qbsfiles::isam
