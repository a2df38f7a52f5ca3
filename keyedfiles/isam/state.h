// What holds the databases of a process together: the process state with its registry of
// db objects, each thread's isam globals (error number, key buffer, current database),
// and the validating lock operations every database call goes through.
//
// Lock order: the open lock, then a database lock, then the global lock (innermost,
// never held while waiting for another of these).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "isam/objects.h"

namespace qbsfiles::isam {

using ProgressCallback = void (*)(uint32_t count);

struct ProcessState {
  SharedLock global_lock;                        // guards registry and start_count
  std::list<std::unique_ptr<isam_db>> registry;  // newest first
  uint8_t description_class = kClassDescription;
  uint8_t size_hole_class = kClassSizeHole;
  uint8_t offset_hole_class = kClassOffsetHole;
  ProgressCallback progress = nullptr;  // set and read without a lock
  // Changed under the global lock; read without it by the close step, which runs inside
  // the last isamexit while that holds the lock.
  std::atomic<int> start_count{0};
  std::mutex open_lock;  // serialises the making of db objects
};

// Sets the progress callback (making the process state if need be).
void SetProgressCallback(ProgressCallback progress);
// The process state once the first start made it, else null.
ProcessState* StateIfMade();
// The state exists and the service is started.
bool Started();

struct IsamGlobals {
  int error = 0;
  // The answers of igetindexnames and igetdesc, valid until the thread asks again.
  std::vector<std::string> name_texts;
  std::vector<const char*> name_array;
  std::vector<std::string> descriptor_texts;
  std::vector<const char*> descriptor_array;
  isam_db* current_db = nullptr;
  std::vector<uint8_t> key_buffer;
  int key_length = 0;
  // The record of a read that shares the database (the db object's buffer is not shared).
  std::vector<uint8_t> record_buffer;
};

// The calling thread's globals, or null when they cannot be had.
IsamGlobals* ThreadGlobals();
// The calling thread's isam error number.
int& ErrorNumber();
inline void SetError(int error) { ErrorNumber() = error; }
// The database the key order reads (the calling thread's current one).
isam_db* CurrentDb();
void SetCurrentDb(isam_db* db);

// 1 when db is a registered object. With lock_out, its database lock is taken and stored
// there; in the close form (close_mode) the open count is decreased.
int check_db(isam_db* db, SharedLock** lock_out, bool close_mode = false);
// check_db with the database lock shared with other readers (never in the close form).
int check_db_shared(isam_db* db, SharedLock** lock_out);
// The registered object of a database name (compared exactly), counted and locked.
isam_db* lock_dbname(const char* name, SharedLock** lock_out);

enum class IndexKind { kUserCursors, kEither };
int check_index(isam_db* db, isam_index* index, IndexKind kind);
int valid_index(isam_db* db, isam_index* index, IndexKind kind);
// 1 with the database lock held and stored in *lock_out; 0 (*lock_out null) otherwise.
int lock_index(isam_db* db, isam_index* index, IndexKind kind, SharedLock** lock_out);
// lock_index with the database lock shared.
int lock_index_shared(isam_db* db, isam_index* index, IndexKind kind, SharedLock** lock_out);
void unlock(SharedLock* lock);
void unlock_shared(SharedLock* lock);

int isaminit(int buffer_count, int buffer_size);
int isamexit();

// The data file name of a database name, or nothing (error 16) when it is too long.
bool DataFileName(const char* name, std::string* data_name);
bool FileNames(const char* name, std::string* data_name, std::string* index_name);

// The registered object whose data file name equals data_name (letter case counting),
// under the global lock; null when none.
isam_db* FindRegistered(const std::string& data_name);

}  // namespace qbsfiles::isam
