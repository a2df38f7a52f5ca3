/*
 * Keeps one process-wide registry of open databases behind a start count, and gives each thread
 * its own error number and current database. The first isaminit sets up the block pool and later
 * ones only raise the count; the isamexit that brings it to zero closes what is still open.
 * Callers pass in bare pointers, which are looked up in the registry, and then in the database's
 * index lists, before they are used. The lock functions end with the database lock held for the
 * caller.
 */
#include "isam/state.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <shared_mutex>

#include "files/trace.h"
#include "isam/lifecycle.h"
#include "isam/settings.h"
#include "qfn/bss1.h"

namespace qbsfiles::isam {

namespace {

std::once_flag state_made;
ProcessState* state = nullptr;
// Set by the end at process exit: by then the thread blocks of the base services are
// gone, and every thread's numbers go to the process-wide cells.
std::atomic<bool> process_ending{false};

// For a thread whose globals cannot be had.
int fallback_error = 0;
isam_db* fallback_current = nullptr;

constexpr int kKeyBufferWithoutPool = 256;

// The thread's block holds just a pointer, so the globals live on the heap and FreeThreadData has
// to delete them.
void InitThreadData(void* block) {
  auto* globals = new IsamGlobals;
  // The key buffer takes its size from qbscbbus at this moment; an answer of zero or less gives
  // 256 bytes instead.
  int size = qbscbbus();
  globals->key_buffer.assign(static_cast<size_t>(size > 0 ? size : kKeyBufferWithoutPool), 0);
  KF_TRACE(kLevelDetail, "globals = %p, buffer length = %d, buffer addr = %p",
           static_cast<void*>(globals), static_cast<int>(globals->key_buffer.size()),
           static_cast<void*>(globals->key_buffer.data()));
  *static_cast<IsamGlobals**>(block) = globals;
}

void FreeThreadData(void* block) {
  delete *static_cast<IsamGlobals**>(block);
  *static_cast<IsamGlobals**>(block) = nullptr;
}

BSS1_Descriptor thread_data = {0, InitThreadData, FreeThreadData, 0, nullptr};

// The end of the service at process exit, for a program that returns from main without
// its last isamexit: every database still open is flushed and closed, in the order the
// last isamexit closes them, so that its index files are not left marked as open.
void EndAtExit() {
  ProcessState* process = StateIfMade();
  if (process == nullptr || process->start_count.load() == 0) return;
  process_ending.store(true);
  {
    // With three starts outstanding, isamexit alone would only go down to two and close nothing,
    // so the count is forced to 1. The inner block releases the lock before isamexit, which takes
    // it itself.
    std::lock_guard<SharedLock> hold(process->global_lock);
    process->start_count = 1;
  }
  isamexit();
}

ProcessState& MakeState() {
  std::call_once(state_made, [] {
    state = new ProcessState;  // never freed: the end at exit uses it
    std::atexit(EndAtExit);
  });
  return *state;
}

// Only addresses are compared and db is never followed, so a null or unknown pointer simply gives
// false. The caller holds the global lock.
bool InRegistry(const ProcessState& process, const isam_db* db) {
  for (const auto& entry : process.registry) {
    if (entry.get() == db) return true;
  }
  return false;
}

bool InList(const IndexList& list, const isam_index* index) {
  for (const auto& entry : list) {
    if (entry.get() == index) return true;
  }
  return false;
}

}  // namespace

ProcessState* StateIfMade() { return state; }

void SetProgressCallback(ProgressCallback progress) { MakeState().progress = progress; }

bool Started() {
  ProcessState* process = StateIfMade();
  return process != nullptr && process->start_count.load() > 0;
}

IsamGlobals* ThreadGlobals() {
  if (process_ending.load(std::memory_order_relaxed)) return nullptr;
  auto* block = static_cast<IsamGlobals**>(BSS1_ResolveThread(&thread_data, __FILE__, __LINE__));
  return block == nullptr ? nullptr : *block;
}

int& ErrorNumber() {
  IsamGlobals* globals = ThreadGlobals();
  return globals != nullptr ? globals->error : fallback_error;
}

isam_db* CurrentDb() {
  IsamGlobals* globals = ThreadGlobals();
  return globals != nullptr ? globals->current_db : fallback_current;
}

void SetCurrentDb(isam_db* db) {
  IsamGlobals* globals = ThreadGlobals();
  (globals != nullptr ? globals->current_db : fallback_current) = db;
}

bool DataFileName(const char* name, std::string* data_name) {
  // A name of exactly kMaxDatabaseName characters still passes, as the extension is not counted.
  // On failure data_name is left as it was.
  if (name == nullptr || std::strlen(name) > kMaxDatabaseName) {
    SetError(16);
    return false;
  }
  *data_name = WithExtension(name, kDataExtension);
  return true;
}

bool FileNames(const char* name, std::string* data_name, std::string* index_name) {
  if (!DataFileName(name, data_name)) return false;
  *index_name = WithExtension(name, kIndexExtension);
  return true;
}

// The registry keeps ownership of the object returned. The global lock is released on return, so
// the caller still has to take the database lock.
isam_db* FindRegistered(const std::string& data_name) {
  ProcessState* process = StateIfMade();
  if (process == nullptr) return nullptr;
  std::lock_guard<SharedLock> hold(process->global_lock);
  for (const auto& entry : process->registry) {
    if (entry->data_name == data_name) return entry.get();
  }
  return nullptr;
}

namespace {

bool Registered(isam_db* db) {
  ProcessState* process = StateIfMade();
  bool found = false;
  if (process != nullptr) {
    // A shared hold is enough for a lookup, and it ends before check_db waits for the database
    // lock, as the lock order demands.
    std::shared_lock<SharedLock> hold(process->global_lock);
    found = InRegistry(*process, db);
  }
  if (!found) {
    SetError(1);
    KF_ERROR("Invalid DB object detected");
  }
  return found;
}

}  // namespace

// With a null lock_out this is a bare registry check: it takes no lock and ignores close_mode.
int check_db(isam_db* db, SharedLock** lock_out, bool close_mode) {
  if (!Registered(db)) return 0;
  if (lock_out == nullptr) return 1;
  *lock_out = &db->lock;
  const char* form = close_mode ? " for CloseDB." : "";
  KF_TRACE(kLevelNodes, "Obtaining lock %p %d %s", static_cast<void*>(&db->lock), db->open_count,
           form);
  db->lock.lock();
  KF_TRACE(kLevelDetail, "Obtained  lock %p %d %s", static_cast<void*>(&db->lock), db->open_count,
           form);
  // Lowered only once the database lock is held, since lock_dbname raises the same count under
  // that lock.
  if (close_mode) --db->open_count;
  return 1;
}

int check_db_shared(isam_db* db, SharedLock** lock_out) {
  if (!Registered(db)) return 0;
  *lock_out = &db->lock;
  db->lock.lock_shared();
  return 1;
}

isam_db* lock_dbname(const char* name, SharedLock** lock_out) {
  std::string data_name;
  if (!DataFileName(name, &data_name)) return nullptr;
  isam_db* db = FindRegistered(data_name);
  if (db == nullptr) {
    SetError(1);
    return nullptr;
  }
  KF_TRACE(kLevelNodes, "Obtaining lock %p %d %s", static_cast<void*>(&db->lock), db->open_count,
           db->data_name.c_str());
  db->lock.lock();
  ++db->open_count;
  *lock_out = &db->lock;
  KF_TRACE(kLevelDetail, "Obtained  lock %p %d %s", static_cast<void*>(&db->lock), db->open_count,
           db->data_name.c_str());
  return db;
}

// Needs the database lock held while it reads the lists. An entry of user_cursors passes for
// either kind, one of own_indexes only with kEither. The index pointer is compared, not followed.
int check_index(isam_db* db, isam_index* index, IndexKind kind) {
  if (InList(db->user_cursors, index) ||
      (kind == IndexKind::kEither && InList(db->own_indexes, index)))
    return 1;
  SetError(2);
  KF_ERROR("Invalid Index object detected %p", static_cast<void*>(index));
  return 0;
}

// The lock is released before returning, so the answer describes the moment of the check;
// lock_index is the form that keeps the lock for further work.
int valid_index(isam_db* db, isam_index* index, IndexKind kind) {
  SharedLock* lock = nullptr;
  if (check_db(db, &lock) == 0) return 0;
  int valid = check_index(db, index, kind);
  KF_TRACE(kLevelNodes, "Releasing lock %p %d %s", static_cast<void*>(lock), db->open_count,
           db->data_name.c_str());
  unlock(lock);
  return valid;
}

int lock_index(isam_db* db, isam_index* index, IndexKind kind, SharedLock** lock_out) {
  if (check_db(db, lock_out) == 0) return 0;
  if (check_index(db, index, kind) == 1) return 1;
  KF_TRACE(kLevelNodes, "Releasing lock %p %d %s", static_cast<void*>(*lock_out), db->open_count,
           db->data_name.c_str());
  unlock(*lock_out);
  *lock_out = nullptr;  // given back: the caller's guard must not release it again
  return 0;
}

int lock_index_shared(isam_db* db, isam_index* index, IndexKind kind, SharedLock** lock_out) {
  if (check_db_shared(db, lock_out) == 0) return 0;
  if (check_index(db, index, kind) == 1) return 1;
  unlock_shared(*lock_out);
  *lock_out = nullptr;
  return 0;
}

void unlock(SharedLock* lock) {
  lock->unlock();
  KF_TRACE(kLevelDetail, "Released  lock %p", static_cast<void*>(lock));
}

void unlock_shared(SharedLock* lock) { lock->unlock_shared(); }

int isaminit(int buffer_count, int buffer_size) {
  ProcessState& process = MakeState();
  SetError(0);
  std::lock_guard<SharedLock> hold(process.global_lock);
  // Later starts return here, so their buffer arguments have no effect.
  if (++process.start_count != 1) return 1;
  static const int64_t size_setting = qfn::ReadSetting(settings::kBufferSize);
  static const int64_t count_setting = qfn::ReadSetting(settings::kBufferCount);
  // The larger value wins: a setting of 4096 lifts a request for 1024 to 4096, while a setting of
  // 0 leaves the request alone.
  if (size_setting > buffer_size) buffer_size = static_cast<int>(size_setting);
  if (count_setting > buffer_count) buffer_count = static_cast<int>(count_setting);
  if (qbscbini(buffer_count, buffer_size) != 1) {
    KF_ERROR("cbinit failed");
    SetError(9);
    return -1;
  }
  return 1;
}

int isamexit() {
  ProcessState* process = StateIfMade();
  if (process == nullptr) return 1;
  SetError(0);
  std::lock_guard<SharedLock> hold(process->global_lock);
  KF_TRACE(kLevelDetail, "init count = %d", process->start_count.load());
  if (process->start_count == 0) return 1;
  // With a count of 2 this only goes down to 1, and every database stays open.
  if (process->start_count != 1) {
    --process->start_count;
    return 1;
  }
  // Cleared before the loop, since the close step reads it while the databases are being closed.
  process->start_count = 0;
  int remembered = 0;
  while (!process->registry.empty()) {
    isam_db* db = process->registry.front().get();
    // One close for each open still outstanding: with open_count 2, I_closedb runs with the count
    // at 1 and then at 0. Only the first error number is kept.
    while (db->open_count >= 1) {
      --db->open_count;
      if (I_closedb(db) != 1 && remembered == 0) remembered = ErrorNumber();
    }
    KF_TRACE(kLevelDetail, "Removing db object %p lock %p %s", static_cast<void*>(db),
             static_cast<void*>(&db->lock), db->data_name.c_str());
    process->registry.pop_front();
  }
  // A failure here replaces an earlier close error with 9.
  if (qbscbxit() != 1) remembered = 9;
  SetError(remembered);
  return remembered != 0 ? -1 : 1;
}

}  // namespace qbsfiles::isam
