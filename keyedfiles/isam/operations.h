// The database operations callers use: records, indexes and cursors. Each validates its
// objects and holds the database lock for its run (Locked below).
#pragma once

#include <cstdint>
#include <mutex>

#include "isam/objects.h"
#include "isam/records.h"
#include "isam/state.h"

namespace qbsfiles::isam {

// The database lock of one operation, given back on every way out: held alone, or shared
// with other reads (SharedIndex).
class Locked {
 public:
  Locked() = default;
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() { Release(); }
  bool Db(isam_db* db) { return check_db(db, &lock_) == 1; }
  bool Index(isam_db* db, isam_index* index, IndexKind kind = IndexKind::kEither) {
    return lock_index(db, index, kind, &lock_) == 1;
  }
  bool SharedIndex(isam_db* db, isam_index* index) {
    shared_ = true;
    return lock_index_shared(db, index, IndexKind::kEither, &lock_) == 1;
  }
  void Release() {
    if (lock_ != nullptr) shared_ ? unlock_shared(lock_) : unlock(lock_);
    lock_ = nullptr;
  }

 private:
  SharedLock* lock_ = nullptr;
  bool shared_ = false;
};

// ---- Records (record_ops.cpp) ---------------------------------------------------------
int iaddrec(isam_db* db, isam_index* index, FieldValues values);
int iaddrec2(isam_db* db, isam_index* index, const uint8_t* key, int key_length,
             const uint8_t* record, int length);
int idelrec(isam_db* db, isam_index* index);
int imodrec(isam_db* db, isam_index* index, FieldValues values);
int imodrec2(isam_db* db, isam_index* index, const uint8_t* record, int length);

// ---- Indexes (index_ops.cpp) ----------------------------------------------------------
isam_index* ihandle(isam_db* db, const char* name);
isam_index* iopen_index(isam_db* db, const char* name);
int iclose_index(isam_db* db, isam_index* index);
int imkindex(isam_db* db, const char* name, const char* const* keyFields);
int irmindex(isam_db* db, const char* name);
int imatchkey(isam_db* db, isam_index* index, const uint8_t* const* key_values);
int ipartialmatch(isam_db* db, isam_index* index, const uint8_t* const* key_values);

// ---- Cursors and queries (cursor_ops.cpp) ---------------------------------------------
int ifindhead(isam_db* db, isam_index* index);
int ifindtail(isam_db* db, isam_index* index);
int ifindnext(isam_db* db, isam_index* index);
int ifindprev(isam_db* db, isam_index* index);
int ifindkey(isam_db* db, isam_index* index, const uint8_t* const* key_values);
int ifindrec(isam_db* db, isam_index* index, FieldValues values);
int imarkrec(isam_db* db, isam_index* index);
int ifindmark(isam_db* db, isam_index* index);
int igetrec(isam_db* db, isam_index* index, const uint8_t** fields, uint8_t* buffer, int size);
int ireadrec(isam_db* db, isam_index* index, uint8_t* buffer, int size, int* data_length);
// A step of the cursor and the read of the record it then stands on, with no other
// thread's change between the two. kNext and kNone take the entry another cursor's change
// moved the cursor to as the record to read. The step's answer when it found no record
// (-2, -3, -1; *read_reached false), else ireadrec's (*read_reached true).
enum class ReadStep { kNone, kNext, kPrevious };
int ireadstep(isam_db* db, isam_index* index, ReadStep step, uint8_t* buffer, int size,
              int* data_length, bool* read_reached);
// ifindkey without moving the cursor, and the read of the record found: reads of one
// database share its lock, and every index's cursor stays where it was. The answers as
// ireadkey's.
int ifetchkey(isam_db* db, isam_index* index, const uint8_t* const* key_values, uint8_t* buffer,
              int size, int* data_length, int* read);
// ifindkey and the read of the record found (ireadrec's answer in *read, 0 when the search
// found none), with no other thread's change between the two: ifindkey's answer.
int ireadkey(isam_db* db, isam_index* index, const uint8_t* const* key_values, uint8_t* buffer,
             int size, int* data_length, int* read);
int igetreclen(isam_db* db, isam_index* index, int* length);
int igetfldcount(isam_db* db);
const uint8_t* igetflddesc(isam_db* db);
int igetfldtype(isam_db* db, int field);
const char* const* igetfldnames(isam_db* db);
const char* const* igetindexnames(isam_db* db);
const char* const* igetdesc(isam_db* db, isam_index* index);
int igetdesc_count(isam_db* db, isam_index* index);
int igetdesc_fldnbr(isam_db* db, isam_index* index, int position);

// Cursor steps without the lock, for operations that hold it.
int I_findtail(isam_db* db, isam_index* index);
int I_findprev(isam_db* db, isam_index* index);

}  // namespace qbsfiles::isam
