// The history file lock table. One record per file name ever locked; one wake-up event
// for all names, so every unlock wakes every waiter and each re-checks its own record.
#include "qys/file_locks.h"

#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qys/base.h"

namespace {

struct AccessRecord {
  uint16_t held = 0;
  std::string name;  // at most 513 characters
  std::thread::id owner;  // the thread that holds it
};

class JQHistoryFileAccess : public JQExporterBase {
 public:
  ~JQHistoryFileAccess() override { Post(); }

  uint32_t LockFile(const char* name) {
    RAS1_DECLARE("QYS");
    std::unique_lock<std::mutex> table(mutex_);
    AccessRecord* record = Find(name);
    if (record == nullptr) {
      records_.push_back(AccessRecord{0, std::string(name).substr(0, 513)});
      record = &records_.back();
      RAS1_TRACE(RAS1_DETAIL, "Added new record %s, total recs: %zu", name, records_.size());
    }
    // A thread asking again for a lock it holds would wait for itself for ever (the
    // history writer holds its file's lock while a validation repairs the file).
    if (record->held != 0 && record->owner == std::this_thread::get_id()) {
      RAS1_TRACE(RAS1_ERROR, "Lock of %s already held by this thread", name);
      return 4;
    }
    // The table mutex is never held while waiting.
    while (record->held != 0) {
      uint32_t seen = generation_;
      table.unlock();
      Wait(seen);
      table.lock();
    }
    record->held = 1;
    record->owner = std::this_thread::get_id();
    return 0;
  }

  uint32_t UnlockFile(const char* name) {
    RAS1_DECLARE("QYS");
    std::lock_guard<std::mutex> table(mutex_);
    AccessRecord* record = Find(name);
    if (record == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Unable to find file record for %s", name);
      return 4;
    }
    uint32_t result = 0;
    if (record->held == 0) {
      RAS1_TRACE(RAS1_ERROR, "unlock called out of sequence, file %s", name);
      result = 4;
    } else {
      record->held = 0;
    }
    Post();
    return result;
  }

 private:
  AccessRecord* Find(const char* name) {
    for (AccessRecord& r : records_)
      if (r.name == name) return &r;
    return nullptr;
  }
  // The event carries a generation so that a post between a waiter's check and its wait
  // is not lost.
  void Post() {
    {
      std::lock_guard<std::mutex> guard(eventMutex_);
      ++generation_;
    }
    event_.notify_all();
  }
  void Wait(uint32_t seen) {
    std::unique_lock<std::mutex> guard(eventMutex_);
    event_.wait(guard, [&] { return generation_ != seen; });
  }

  std::list<AccessRecord> records_;
  std::mutex mutex_;
  std::mutex eventMutex_;
  std::condition_variable event_;
  uint32_t generation_ = 0;  // written under both mutexes by Post's callers
};

JQHistoryFileAccess* TheFileAccessMgr = nullptr;
int32_t g_gate = 0;
int g_status = 0;

void CreateManager(void*) {
  TheFileAccessMgr = new (std::nothrow) JQHistoryFileAccess();
  if (TheFileAccessMgr == nullptr) g_status = JQX_NoMemory;
}

const char* OperationName(uint32_t operation) {
  switch (operation) {
    case 0: return "DEFAULT";
    case 1: return "READ";
    case 2: return "WRITE";
    default: return "UNK";
  }
}

uint32_t Check(uint32_t operation, const char* fileName, uint32_t* reserved, const char* what) {
  RAS1_DECLARE("QYS");
  if (reserved != nullptr) *reserved = 0;
  initFileAccessMgr();
  if (TheFileAccessMgr == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "TheFileAccessMgr object is unavailable. Ignoring %s request.", what);
    return 3;
  }
  if (fileName == nullptr || *fileName == '\0') {
    RAS1_TRACE(RAS1_ERROR, "Invalid input parm filename, ignoring %s request.", what);
    return 1;
  }
  RAS1_TRACE(RAS1_DETAIL, "%s request: oper %u (%s), file %s", what[0] == 'l' ? "Lock" : "Unlock", operation,
             OperationName(operation), fileName);
  if (operation != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unsupported file operation %u on file %s", operation, fileName);
    return 1;
  }
  return 0;
}

}  // namespace

int initFileAccessMgr() {
  BSS1_InitializeOnce(&g_gate, CreateManager, nullptr, __FILE__, __LINE__);
  return g_status;
}

extern "C" uint32_t QYS_LockHistoryFile(uint32_t operation, const char* fileName, uint32_t* reserved) {
  if (uint32_t status = Check(operation, fileName, reserved, "lock")) return status;
  return TheFileAccessMgr->LockFile(fileName);
}

extern "C" uint32_t QYS_UnlockHistoryFile(uint32_t operation, const char* fileName, uint32_t* reserved) {
  if (uint32_t status = Check(operation, fileName, reserved, "unlock")) return status;
  return TheFileAccessMgr->UnlockFile(fileName);
}
