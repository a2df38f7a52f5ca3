#include "isam/lifecycle.h"

#include <cerrno>
#include <cstring>

#include "btree/store_messages.h"
#include "btree/tree.h"
#include "files/flush_journal.h"
#include "files/trace.h"
#include "isam/database_files.h"
#include "isam/records.h"
#include "isam/state.h"
#include "isam/utilities.h"

namespace qbsfiles::isam {

namespace {

constexpr int kStartBuffers = 5;
constexpr int kStartBufferSize = 8192;
constexpr int kLargeStartBufferSize = 32768;

int StartBufferSize(int block_size) {
  return block_size > kStartBufferSize ? kLargeStartBufferSize : kStartBufferSize;
}

// The writer locks of a database's files, taken where the files exist, so that a file
// another process writes is neither renamed nor removed; given back when this goes.
class WriterLocks {
 public:
  // False when another process holds the lock of either file.
  bool Take(const std::string& data_name, const std::string& index_name) {
    for (const std::string* name : {&data_name, &index_name}) {
      DataFile file(open(name->c_str(), kOpenBinaryReadWrite));
      if (file == nullptr && errno == EWOULDBLOCK) return false;
      if (file != nullptr) held_.push_back(std::move(file));
    }
    return true;
  }

 private:
  std::vector<DataFile> held_;
};

void ReleaseAfterOpen(isam_db* db) {
  KF_TRACE(kLevelNodes, "Releasing lock %p %s", static_cast<void*>(&db->lock),
           db->data_name.c_str());
  unlock(&db->lock);
}

// A flush the index file makes on its own (its journal past the bound) commits keys of
// records written since the database's last flush: the data file is synced first, so that
// no key on disk names bytes that are not there, and the commit names its length.
bool BeforeIndexFileFlush(void* context, uint32_t* data_length) {
  isam_db* db = static_cast<isam_db*>(context);
  if (db->data_file == nullptr) return true;
  if (sync(db->data_file.get()) != 1) {
    WriteStoreMessage("QBS0101", db->data_name.c_str());
    KF_ERROR("Database flush failed");
    return false;
  }
  const int64_t length = file_size(db->data_file.get());
  if (length < 0) return false;
  *data_length = static_cast<uint32_t>(length);
  return true;
}

void AfterIndexFileFlush(void* context) { SettleAtFlush(static_cast<isam_db*>(context)); }

// Opens both files of an object whose open count became 1. 1, or -1 with the files closed.
int OpenFiles(isam_db* db, const char* name, const std::string& index_name, int mode) {
  db->mode = (mode & 0x2) != 0 ? kModeReadWrite : kModeReadOnly;
  if (I_dfopen(db) != 1) {
    KF_ERROR("Unable to open data file %s for database %s", db->data_name.c_str(), name);
    I_dfclose(db);
    return -1;
  }
  IndexFileOpen opened = I_ifopen(db, index_name);
  if (opened == IndexFileOpen::kNotClosedProperly) {
    // A writer that ran before the system last started may have lost writes of the data
    // file the disk had not made durable, any part of them: the data file is brought back
    // to what the index file's last flush describes first.
    if (db->mode == kModeReadWrite && WriterBeforeThisBoot(db)) RestoreLastFlush(db);
    // The tree is sound; its keys must also agree with the records they name.
    if (CrossCheck(db)) {
      KF_NOTICE(20, "Verify of %s successful", index_name.c_str());
      WriteStoreMessage("QBS0002", index_name.c_str());
      opened = IndexFileOpen::kOpened;
    } else {
      ReportFailedVerification(db);
      opened = IndexFileOpen::kVerificationFailed;
    }
  }
  // What a writer that was killed left is repaired before anything is written through it.
  if (opened == IndexFileOpen::kVerificationFailed && db->mode == kModeReadWrite &&
      RepairIndexFile(db, index_name))
    opened = IndexFileOpen::kOpened;
  if (opened == IndexFileOpen::kOpened ||
      (opened == IndexFileOpen::kVerificationFailed && db->mode == kModeReadOnly)) {
    SettleAtFlush(db);
    // The keys as opened describe the data file as it is: the next write of block 0 names
    // its length, a flush or the close.
    if (db->mode == kModeReadWrite && db->descriptions != nullptr) {
      btree::B_set_owner_word(db->descriptions, db->flushed_length);
      btree::B_set_flush_owner(db->descriptions,
                               btree::FlushOwner{BeforeIndexFileFlush, AfterIndexFileFlush, db});
    }
    return 1;
  }
  I_ifclose(db);
  if (db->mode == kModeReadWrite) {
    // Changes through an index file that is missing, unreadable or damaged would go
    // astray: it may be read, never written.
    KF_ERROR("Unable to access indexes %s for database %s", index_name.c_str(), name);
    SetError(12);
    I_dfclose(db);
    return -1;
  }
  if (I_physical_only(db) != 1) {
    KF_ERROR("Unable to access indexes %s for database %s", index_name.c_str(), name);
    SetError(5);
    I_dfclose(db);
    return -1;
  }
  SetError(0);
  return 1;
}

}  // namespace

isam_db* icreate_db(const char* name, int block_size, const char* const* descriptors) {
  if (!Started() && isaminit(kStartBuffers, StartBufferSize(block_size)) != 1) return nullptr;
  SetError(0);
  std::string data_name;
  std::string index_name;
  if (!FileNames(name, &data_name, &index_name)) {
    KF_ERROR("Couldn't make file names for %s", name != nullptr ? name : "");
    return nullptr;
  }
  // A database of the name, registered or on disk, is never overwritten.
  FileSystem& fs = CurrentFileSystem();
  if (FindRegistered(data_name) != nullptr || fs.Exists(data_name) || fs.Exists(index_name)) {
    KF_ERROR("Database %s already exists", name);
    SetError(3);
    return nullptr;
  }
  if (I_dfcreate(data_name, descriptors) != 1) return nullptr;
  if (I_ifcreate(index_name, block_size) != 1) {
    qbsfiles::unlink(data_name.c_str());
    return nullptr;
  }
  if (!fs.SyncDirectoryOf(data_name)) {
    KF_ERROR("Unable to create %s", data_name.c_str());
    SetError(7);
    return nullptr;
  }
  isam_db* db = iopen_db(name, 0x2);
  if (db == nullptr) KF_ERROR("Unable to open database");
  return db;
}

isam_db* iopen_db(const char* name, int mode) {
  SetError(0);
  std::string data_name;
  std::string index_name;
  if (!FileNames(name, &data_name, &index_name)) {
    KF_ERROR("Unable to make names for %s", name != nullptr ? name : "");
    return nullptr;
  }
  if (!Started() && isaminit(kStartBuffers, StartBufferSize(qbscbbls(index_name.c_str()))) != 1) {
    KF_ERROR("isaminit failed");
    return nullptr;
  }
  SetError(0);
  if (ThreadGlobals() == nullptr) {
    SetError(5);
    return nullptr;
  }
  ProcessState& process = *StateIfMade();
  SharedLock* lock = nullptr;
  std::unique_lock<std::mutex> opening(process.open_lock, std::defer_lock);
  isam_db* db = lock_dbname(name, &lock);
  std::unique_ptr<isam_db> made;
  if (db == nullptr) {
    opening.lock();
    db = lock_dbname(name, &lock);
    if (db == nullptr) {
      made = std::make_unique<isam_db>();
      db = made.get();
      db->data_name = data_name;
      SetCurrentDb(db);
      KF_TRACE(kLevelNodes, "Obtaining lock %p %d %s", static_cast<void*>(&db->lock),
               db->open_count, name);
      db->lock.lock();
      KF_TRACE(kLevelDetail, "Obtained  lock %p %d %s", static_cast<void*>(&db->lock),
               db->open_count, name);
    }
  }
  SetError(0);
  if (db->open_count == 1 && OpenFiles(db, name, index_name, mode) != 1) {
    --db->open_count;
    ReleaseAfterOpen(db);
    if (made != nullptr) SetCurrentDb(nullptr);
    return nullptr;
  }
  if (made != nullptr) {
    std::lock_guard<SharedLock> hold(process.global_lock);
    process.registry.push_front(std::move(made));
  }
  isam_db* result = db;
  if ((mode & 0x2) != 0 && db->mode == kModeReadOnly) {
    --db->open_count;
    KF_ERROR("DB %s cannot be opened Read/Write, already opened for Read Only", name);
    SetError(16);
    result = nullptr;
  }
  ReleaseAfterOpen(db);
  return result;
}

int I_flush(isam_db* db) {
  SetCurrentDb(db);
  // Nothing written since the last flush: the disk holds it all already.
  if (!db->changed) return 1;
  int result = 1;
  // The records first: a key that reaches the disk names bytes that are there.
  if (db->data_file != nullptr && db->mode == kModeReadWrite && sync(db->data_file.get()) != 1) {
    WriteStoreMessage("QBS0101", db->data_name.c_str());
    KF_ERROR("Database flush failed");
    SetError(7);
    result = -1;
  }
  // The index file's commit names the length of the data file its keys describe, so that
  // a power loss before the next flush can bring the data file back to it.
  if (result == 1 && db->descriptions != nullptr && db->data_file != nullptr) {
    const int64_t length = file_size(db->data_file.get());
    if (length >= 0) btree::B_set_owner_word(db->descriptions, static_cast<uint32_t>(length));
  }
  bool flushed = false;
  for (const auto& index : db->own_indexes) {
    if (index->number == 0 || index->tree == nullptr) continue;
    flushed = true;
    if (qbscbfls(index->tree) != 1) {
      KF_ERROR("Flush of index %s failed", index->name.c_str());
      SetError(9);
      result = -1;
    }
  }
  // The handles share the file's blocks: one flush writes the hole lists too, and a
  // database with only its physical index flushes them through the descriptions handle.
  if (!flushed && db->descriptions != nullptr && qbscbfls(db->descriptions) != 1) {
    KF_ERROR("Flush of index %s failed", kPhysicalIndexName);
    SetError(9);
    result = -1;
  }
  if (result == 1) {
    db->changed = false;
    SettleAtFlush(db);
  } else if (db->descriptions != nullptr) {
    // What reached the disk of the two files may disagree now: the index file keeps its
    // open mark through its close, so that its next open verifies it against the records
    // (and rebuilds it from them).
    btree::B_keep_open_mark(db->descriptions);
  }
  return result;
}

int I_closedb(isam_db* db) {
  SetError(0);
  int result = 1;
  if (db->mode == kModeReadWrite && db->data_file != nullptr && I_flush(db) != 1) result = -1;
  if (db->open_count == 0) {
    if (I_ifclose(db) != 1) result = -1;
    if (I_dfclose(db) != 1) result = -1;
  }
  if (Started()) {
    KF_TRACE(kLevelNodes, "Releasing lock %p %d %s ", static_cast<void*>(&db->lock), db->open_count,
             db->data_name.c_str());
    unlock(&db->lock);
  }
  return result;
}

int iclose_db(isam_db* db) {
  SetError(0);
  SharedLock* lock = nullptr;
  if (check_db(db, &lock, true) == 0) return -1;
  if (db->open_count < 0) {
    // Closed already: not closed again.
    db->open_count = 0;
    unlock(lock);
    SetError(1);
    return -1;
  }
  return I_closedb(db);
}

int iflush_db(isam_db* db) {
  SetError(0);
  SharedLock* lock = nullptr;
  if (check_db(db, &lock) == 0) return -1;
  // A change is on disk only when every sync of the flush succeeded: a failed one is
  // answered, with its error number (7, or 9 for the index file) left set.
  const int result = I_flush(db);
  unlock(lock);
  return result;
}

isam_db* idbhandle(const char* name) {
  std::string data_name;
  if (!DataFileName(name, &data_name)) return nullptr;
  isam_db* db = FindRegistered(data_name);
  if (db == nullptr) SetError(1);
  return db;
}

int idestroy_db(const char* name) {
  SetError(0);
  if (idbhandle(name) != nullptr) {
    SetError(3);
    return -1;
  }
  SetError(0);
  std::string data_name;
  std::string index_name;
  if (!FileNames(name, &data_name, &index_name)) return -1;
  WriterLocks locks;
  if (!locks.Take(data_name, index_name)) {
    KF_ERROR("Unable to obtain file lock for %s", data_name.c_str());
    SetError(10);
    return -1;
  }
  int result = 1;
  for (const std::string* file : {&data_name, &index_name}) {
    if (qbsfiles::unlink(file->c_str()) != 0) {
      SetError(10);
      result = -1;
    }
  }
  if (!DropJournal(index_name)) {
    SetError(10);
    result = -1;
  }
  CurrentFileSystem().SyncDirectoryOf(data_name);
  return result;
}

int rename_db(const char* old_name, const char* new_name) {
  SetError(0);
  if (idbhandle(old_name) != nullptr || idbhandle(new_name) != nullptr) {
    SetError(3);
    return -1;
  }
  SetError(0);
  std::string old_data, old_index, new_data, new_index;
  if (!FileNames(old_name, &old_data, &old_index) || !FileNames(new_name, &new_data, &new_index))
    return -1;
  WriterLocks locks;
  FileSystem& fs = CurrentFileSystem();
  if (!locks.Take(old_data, old_index) || !fs.Rename(old_data, new_data)) {
    SetError(15);
    return -1;
  }
  int result = 1;
  // A journal a crash left goes with its index file, replayed at the next open.
  const std::string old_journal = FlushJournal::NameFor(old_index);
  const std::string new_journal = FlushJournal::NameFor(new_index);
  const bool journal = fs.Exists(old_journal);
  if (!fs.Rename(old_index, new_index)) {
    fs.Rename(new_data, old_data);
    SetError(15);
    result = -1;
  } else if (journal && !fs.Rename(old_journal, new_journal)) {
    fs.Rename(new_index, old_index);
    fs.Rename(new_data, old_data);
    SetError(15);
    result = -1;
  }
  fs.SyncDirectoryOf(old_data);
  if (result == 1) fs.SyncDirectoryOf(new_data);
  return result;
}

int inew_index_file(isam_db* db, int block_size, int overwrite) {
  SetError(0);
  if (check_db(db, nullptr) == 0) return -1;
  if (db->open_count < 1) {
    // A closed database has no files to give a new index file to.
    SetError(1);
    return -1;
  }
  std::string index_name;
  std::string ignored;
  if (!FileNames(db->data_name.c_str(), &ignored, &index_name)) return -1;
  if (I_ifclose(db) != 1) return -1;
  FileSystem& fs = CurrentFileSystem();
  if (fs.Exists(index_name) && overwrite != 1) {
    SetError(21);
    return -1;
  }
  // Made beside the old file and put in its place in one step: a crash leaves the old
  // file or the new one, never a part of either.
  const std::string fresh = index_name + ".NEW";
  if (I_ifcreate(fresh, block_size) != 1) return -1;
  if (!fs.Replace(fresh, index_name) || !fs.SyncDirectoryOf(index_name)) {
    KF_ERROR("Unable to create %s", index_name.c_str());
    qbsfiles::unlink(fresh.c_str());
    SetError(7);
    return -1;
  }
  return I_ifopen(db, index_name) == IndexFileOpen::kOpened ? 1 : -1;
}

}  // namespace qbsfiles::isam
