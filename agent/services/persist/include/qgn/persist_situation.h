// Persisted situations: the file of the situations the monitoring server started on this
// agent, kept so that after a restart of the agent, or a lost and regained connection,
// the agent can tell the server which situations it holds and restart those the server
// confirms. One manager per process owns the file and an in-memory cache of its records.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "qgn/locks.h"
#include "qgn/request.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/rpx.h"
#include "qgn/start_details.h"
#include "qgn/timer.h"

// One persisted situation, in memory. The file holds the same fields little-endian, laid
// out field by field by the situation-file codec; nothing in this record is a pointer.
// Its own fields come first in the file, then the start details as received.
struct SituationRecord : StartDetails {
  static constexpr uint32_t kActive = 0x1;  // a running request belongs to the record
  static constexpr uint32_t kFixedSize = 398;
  static constexpr uint32_t kEntrySize = 78;  // one threshold entry

  uint32_t flags = 0;
  char itemName[33] = {};
  char groupName[33] = {};  // kept all zero
  char lstDate[18] = {};    // LSTDATE( of the instructions
  uint32_t reflex = 0;      // 1: the instructions hold AUTO(
  uint32_t snLastUpd = 0;   // SNLUPD( of the instructions
  char ruleName[34] = {};
  char ruleRoot[34] = {};
  uint32_t storedTime = 0;

  // In-memory identity of a cached record (never written).
  uint64_t serial = 0;

  bool Active() const { return (flags & kActive) != 0; }
  const char* Instructions() const { return reinterpret_cast<const char*>(data.data()); }
  const uint8_t* AfterInstructions() const { return data.data() + instructionLen; }
  // recordLength as the file gives it: fixed part plus data.
  uint32_t Length() const { return kFixedSize + static_cast<uint32_t>(data.size()); }
};

class PersistSituation {
 public:
  // Disable reasons.
  static constexpr int kFileErrors = 9;
  static constexpr int kNoServerSupport = 10;
  static constexpr int kRequestListErrors = 11;
  static constexpr int kSwitchedOff = 12;

  // Reads the settings and the situation file.
  PersistSituation();
  ~PersistSituation();
  PersistSituation(const PersistSituation&) = delete;
  PersistSituation& operator=(const PersistSituation&) = delete;

  // The process's manager; null (traced) when there is none.
  static PersistSituation* getManager();
  // The process's manager without the trace, for callers to whom none is normal.
  static PersistSituation* existingManager();
  // Makes manager the process's manager (tests; InitPersistSituationMgr). The caller
  // keeps it alive.
  static void setManager(PersistSituation* manager);

  int IsEnabled();
  int DisableReason();
  int32_t NumSituations();
  int EnableManager();
  // 0, or 7 when already disabled. Empties the cache and the file.
  int DisableManager(int reason);

  // Records a request that has just started; 0 also when the request is not stored.
  int storeSituation(RequestDetail* detail, TargetTable* target, Novem_Predicate* predicate,
                     ContextInfo* context);
  // Puts a built record in the cache (replacing one inactive match) and rewrites the file.
  int addNewSituation(const SituationRecord& record);
  // Appends a copy of the record to the cache; 0, or 1 when no memory.
  int saveSituation(const SituationRecord& record);
  // Unlinks and frees a cached record; 1 for a null record.
  int dropwatchuation(SituationRecord* record);
  // 0, 1 null context, 3 not found, 7 disabled.
  int markSituationInactive(const ContextInfo* context);
  int writePersistSituation();
  void ClearSituationFile();
  // 0, or 4 on a short or malformed record (the records before it stay).
  int loadPersistSituation();
  int invokeSituation(SituationRecord* record);

  // Calls function for each record in cache order, under the lock, until it returns
  // non-zero; the last result.
  int forEachRecord(void* cookie, int (*function)(void* cookie, SituationRecord* record));

  int processRequestItem(StoredRequest* entry);
  int startSituation(StoredRequest* entry);
  // 0, 3 not found, or the status of dropwatchuation.
  int removeSituation(StoredRequest* entry);

  int BeginCleanup();
  void setCleanupTimerActive();
  void setCleanupTimerInactive();
  bool CleanupTimerActive();
  int CleanupInterval() const { return cleanupSeconds_; }

  static int cmpMajorSitRecKeys(const SituationRecord& a, const SituationRecord& b);
  SituationRecord* findSituation(const SituationRecord& record);
  SituationRecord* findSituation_request(const StoredRequest* entry);
  SituationRecord* findInactiveSituation(const StoredRequest* entry);
  SituationRecord* findSituation_ctx(const ContextInfo* context);

  void setRequestListStatus(uint32_t status);
  uint32_t getRequestListStatus();

  void dumpSituationRecords();
  static void printStoredRequest(const StoredRequest* entry);

  const std::string& Path() const { return path_; }
  // A copy of the cache, in order (for tests).
  std::vector<SituationRecord> Records();

 private:
  // Holds the manager's recursive lock for a scope.
  class Hold {
   public:
    explicit Hold(PersistSituation* manager) : manager_(manager) { manager_->lock(); }
    ~Hold() { manager_->unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    PersistSituation* manager_;
  };

  void lock() { lock_.Lock(); }
  void unlock() { lock_.Unlock(); }
  void noteActivity() { ++activity_; }
  void freeRecords();
  SituationRecord* findBySerial(uint64_t serial);

  std::list<SituationRecord> cache_;
  int32_t count_ = 0;   // as the file's 32-bit field
  uint32_t flags_ = 0;  // bit 0 enabled
  std::string path_;
  int32_t lastWriteTime_ = 0;
  uint64_t nextSerial_ = 1;
  Vexo_RecursiveLock lock_;
  JQRA_Timerspec_ timer_{};
  int cleanupSeconds_ = 900;
  bool timerActive_ = false;
  uint16_t activity_ = 0;
  uint16_t lastActivity_ = 0;
  int reason_ = 0;
  uint32_t requestListStatus_ = 0;
};

// Creates the process's manager at start-up; 0, or 1 when it cannot be created.
int InitPersistSituationMgr();
// The cleanup timer's handler and error handler.
void cleanupTimeout(JQRA_Timerspec_* spec);
void errorInTimer(JQRA_Timerspec_* spec);
// Traces one record (usable as a forEachRecord callback).
int printSitRec(void* cookie, SituationRecord* record);

// The situation file's name for an origin node: "psit_" + node + ".str", with ':' and
// '.' (and the path separators '/' and '\\') turned into '_'.
std::string PersistSituationFileName(const char* originNode);
