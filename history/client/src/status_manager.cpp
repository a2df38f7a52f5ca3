/*
 * Tracks the export progress of each table and decides when a request goes onto the queue that one
 * worker thread drains through QYS_ExportHistory. exportHistoryStatus queues once its calls reach
 * a trigger, while exportHistoryStatusEVT stores the parameters and leaves the queueing to a
 * timer. exportHistoryStart and exportHistoryFinish then move the table's record through its
 * states, which hold back a second request while one is pending. Records are guarded by the
 * manager's lock and the queue by its own mutex; where both are needed, the manager's lock is
 * taken first. initStatusMgr must run before the rest.
 */
#include "status_manager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "clock.h"
#include "qfn/ras1.h"
#include "qys/attributes.h"
#include "qys/settings.h"

namespace qyslink {

namespace {

// Longest time stop() waits for the worker to leave a running export before it detaches the
// thread.
constexpr int kThreadEndSeconds = 60;

std::atomic<QYS_ExportOutcomeListener> g_outcomeListener{nullptr};

// A private copy of an export request: one buffer sized exactly to its strings.
struct ParmsCopy {
  // After copyExportParms its string pointers point into the buffer below, so the two must live
  // and be moved together.
  QYS_ExportParms parms{};
  std::unique_ptr<char[]> strings;
};

// Counts each string with its terminator and a null pointer as nothing: "abc" and "de" with the
// rest null give 4 + 3 = 7. The fields listed here must be the same ones copyExportParms places,
// or its buffer would not fit them.
uint32_t StringsSize(const QYS_ExportParms& p) {
  uint32_t size = 0;
  for (const char* s : {p.histfile, p.metafile, p.renamefile, p.odbcDatasource, p.odbcTablename,
                        p.parms, p.targetUserid, p.warehouseProxyAddr, p.ipNotifySocket,
                        p.localLBHost})
    if (s) size += static_cast<uint32_t>(std::strlen(s)) + 1;
  return size;
}

// 0, or 1 when the record's string size does not match its strings.
uint32_t copyExportParms(const QYS_ExportParms& from, ParmsCopy* to) {
  RAS1_DECLARE("QYS");
  uint32_t size = StringsSize(from);
  // The caller's length must agree exactly with the strings, and a request with no strings at all
  // is refused because its size is 0.
  if (from.parms_buff_len == 0 || from.parms_buff_len != size) {
    RAS1_TRACE(RAS1_ERROR, "Input parms_buff_len is invalid, unable to store parms for %s",
               from.tablename);
    return 1;
  }
  to->strings.reset(new char[size]());
  // Brings over the fixed fields along with the caller's pointers; each of those pointers is
  // replaced below, so none into the caller's memory may be left.
  to->parms = from;
  char* next = to->strings.get();
  // Appends a string at the next free byte and returns its new address. With "abc" and "de" the
  // first lands at offset 0 and the second at 4, ending at 7, the size of the buffer. A null stays
  // null and takes no space.
  auto place = [&](const char* s) -> const char* {
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s) + 1;
    std::memcpy(next, s, n);
    const char* at = next;
    next += n;
    return at;
  };
  QYS_ExportParms& p = to->parms;
  p.parms_buff = to->strings.get();
  p.histfile = place(from.histfile);
  p.metafile = place(from.metafile);
  p.renamefile = place(from.renamefile);
  p.odbcDatasource = place(from.odbcDatasource);
  p.odbcTablename = place(from.odbcTablename);
  p.parms = place(from.parms);
  p.targetUserid = place(from.targetUserid);
  p.warehouseProxyAddr = place(from.warehouseProxyAddr);
  p.ipNotifySocket = place(from.ipNotifySocket);
  p.localLBHost = place(from.localLBHost);
  return 0;
}

// Two nulls are equal, but a null and an empty string are not.
bool SameText(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

// Tells whether a stored copy still serves for a new request. Only the string size, the options,
// the two file names and the proxy address are compared.
bool compareExportParms(const QYS_ExportParms& a, const QYS_ExportParms& b) {
  return a.parms_buff_len == b.parms_buff_len && a.options == b.options &&
         SameText(a.histfile, b.histfile) && SameText(a.metafile, b.metafile) &&
         SameText(a.warehouseProxyAddr, b.warehouseProxyAddr);
}

struct StatusRecord {
  // 0 before any export, 1 queued, 2 exporting, 3 finished, 4 failed. States 1 and 2 keep further
  // requests off the queue.
  int16_t exportState = 0;
  uint32_t exportStatus = 0;
  // 1 for a record made by exportHistoryStatusEVT, 0 for one made by exportHistoryStatus; it is
  // set at creation and does not change.
  int16_t pureEventType = 0;
  bool timerRunning = false;
  uint32_t rolloffTrigger = 0;
  // Calls of exportHistoryStatus since the last successful export, compared with rolloffTrigger.
  uint32_t rolloffCounter = 0;
  uint32_t batchRows = 0;
  uint32_t timerHandle = 0;
  // Twelve characters and a terminator. The timer is given the address of this array, so the
  // record must stay where it is for as long as the timer exists.
  char tableName[13] = {};  // the whole name: the key
  char objectName[65] = {};
  std::unique_ptr<ParmsCopy> parms;  // pure-event records only
};

class JQExporterStatus {
 public:
  // A thread that cannot be created leaves the manager in place, refusing to queue.
  JQExporterStatus() {
    RAS1_DECLARE("QYS");
    try {
      thread_ = std::thread([this] { clientExportThread(); });
    } catch (const std::system_error& error) {
      RAS1_TRACE(RAS1_ERROR, "Unable to create warehouse thread, error code %u",
                 static_cast<unsigned>(error.code().value()));
      // The manager exists even so, and records are still kept; only queueExportRequest looks at
      // this and returns 4.
      internalError_ = 4;
    }
  }

  std::mutex lock;  // the manager's lock: every record and every field of them
  // A list keeps the address of a record fixed while others are added, which the timer argument
  // and the pointers returned by find depend on. Records are not removed.
  std::list<StatusRecord> records;

  StatusRecord* find(const char* table) {
    for (StatusRecord& r : records)
      if (std::strcmp(r.tableName, table) == 0) return &r;
    return nullptr;
  }

  // Builds the record locally and appends it last, so a failed copy of the parameters returns
  // null, sets the status and leaves no half-made record behind.
  StatusRecord* newStatusRecord(uint32_t trigger, int16_t pure, const QYS_ExportParms& p,
                                uint32_t* status) {
    RAS1_DECLARE("QYS");
    StatusRecord r;
    // Copies 12 bytes; the thirteenth stays zero from the initialiser and ends the name.
    std::memcpy(r.tableName, p.tablename, sizeof r.tableName - 1);
    char object[65] = {};
    int16_t length = 0;
    JQExporterAttribute converter;
    // If the conversion fails, the table name itself serves as the object name, and the comparison
    // below then traces a warning.
    if (converter.convertTableToObject(r.tableName, static_cast<int>(std::strlen(r.tableName)), object,
                                       &length) != 0)
      std::memcpy(object, r.tableName, sizeof r.tableName);
    std::memcpy(r.objectName, object, sizeof r.objectName - 1);
    if (std::strcmp(r.objectName, r.tableName) == 0)
      RAS1_TRACE(RAS1_STATE, "Warning: Unable to convert table %s to object name. DB table name may be wrong.",
                 r.tableName);
    r.pureEventType = pure;
    r.rolloffTrigger = trigger;
    // The timer later hands over nothing but the table name, so a pure-event record must hold its
    // own parameters for that export.
    if (pure == 1) {
      r.parms = std::make_unique<ParmsCopy>();
      if ((*status = copyExportParms(p, r.parms.get())) != 0) return nullptr;
    }
    records.push_back(std::move(r));
    return &records.back();
  }

  // Caller holds the manager's lock.
  uint32_t queueExportRequest(StatusRecord& r, const QYS_ExportParms& p) {
    RAS1_DECLARE("QYS");
    if (internalError_) {
      RAS1_TRACE(RAS1_ERROR, "Export for %s aborted due to internal error.", r.tableName);
      return 4;
    }
    // The worker runs after the caller has returned, so the request needs its own strings. Copying
    // before queueMutex_ is taken keeps the worker from waiting for it.
    auto copy = std::make_unique<ParmsCopy>();
    if (uint32_t status = copyExportParms(p, copy.get())) return status;
    RAS1_TRACE(RAS1_DETAIL, "Queue export request for  %s", r.tableName);
    {
      std::lock_guard<std::mutex> hold(queueMutex_);
      queue_.push_back(std::move(copy));
      RAS1_TRACE(RAS1_DETAIL, "Add request to chain, table %s, total reqs: %d", r.tableName,
                 static_cast<int>(queue_.size()));
    }
    requestEvent_.notify_one();
    // Set after the worker may already have woken. This is sound because the caller still holds
    // the manager's lock: an exportHistoryStart for the table has to wait, so its state 2 cannot
    // be overwritten by this 1.
    r.exportState = 1;
    return 0;
  }

  uint32_t addEventTimer(StatusRecord& r);
  uint32_t suspendEventTimer(StatusRecord& r);
  uint32_t resumeEventTimer(StatusRecord& r);

  // Asks the worker to end and waits a limited time for it. Requests still on the queue are not
  // exported.
  void stop() {
    {
      std::lock_guard<std::mutex> hold(queueMutex_);
      // Changed under the mutex so that the worker cannot check the flag, miss the change and then
      // sleep through the notification.
      quit_ = true;
    }
    requestEvent_.notify_all();
    if (!thread_.joinable()) return;  // never created, or stopped before
    std::unique_lock<std::mutex> hold(queueMutex_);
    bool ended = endedEvent_.wait_for(hold, std::chrono::seconds(kThreadEndSeconds),
                                      [this] { return ended_; });
    hold.unlock();
    if (thread_.joinable()) {
      // Once ended_ is set the thread has only to return, so the join is short. A detached thread
      // goes on using this object, which is why the manager is never deleted.
      if (ended)
        thread_.join();
      else
        thread_.detach();  // still inside an export; it ends at its next check
    }
  }

  int32_t queued() {
    std::lock_guard<std::mutex> hold(queueMutex_);
    return static_cast<int32_t>(queue_.size());
  }

 private:
  void clientExportThread() {
    RAS1_DECLARE("QYS");
    std::unique_lock<std::mutex> hold(queueMutex_);
    for (;;) {
      requestEvent_.wait(hold, [this] { return quit_ || !queue_.empty(); });
      // Checked before the queue, so a stop wins over waiting requests.
      if (quit_) {
        RAS1_Printf(&RAS1__EPB_, __LINE__,
                    "Exiting function clientExportThread, quit: %d, requests on queue: %d", 1,
                    static_cast<int>(queue_.size()));
        ended_ = true;
        endedEvent_.notify_all();
        return;
      }
      std::unique_ptr<ParmsCopy> request = std::move(queue_.front());
      queue_.pop_front();
      RAS1_TRACE(RAS1_DETAIL, "Removed req for table %s, total reqs: %d", request->parms.tablename,
                 static_cast<int>(queue_.size()));
      // The export runs without the queue mutex, so others can queue meanwhile. It also keeps the
      // lock order: an export that takes the manager's lock never does so while holding this
      // mutex.
      hold.unlock();
      const QYS_ExportParms& p = request->parms;
      uint32_t status = QYS_ExportHistory(
          p.options, p.histfile, p.metafile, p.renamefile, p.applname, p.tablename,
          p.odbcDatasource, p.odbcTablename, p.originnode, p.parms, p.targetUserid,
          p.warehouseProxyAddr, p.ipNotifySocket, p.localLBHost, p.localHalvexName);
      RAS1_TRACE(RAS1_STATE, "QYS_ExportHistory returned final status %d", status);
      // Loaded once into a local, so that a listener cleared at this moment cannot become null
      // between the test and the call. It runs on the worker thread, and the names it gets are
      // freed right after it returns.
      if (QYS_ExportOutcomeListener listener = g_outcomeListener.load())
        listener(p.applname, p.tablename, status);
      request.reset();
      std::this_thread::yield();
      hold.lock();
    }
  }

  std::mutex queueMutex_;
  std::condition_variable requestEvent_;
  std::condition_variable endedEvent_;
  std::deque<std::unique_ptr<ParmsCopy>> queue_;
  bool quit_ = false;
  // Set by the worker under queueMutex_ as its last act; stop() waits for it because a thread join
  // has no time limit.
  bool ended_ = false;
  // Written only while the manager is constructed and only read afterwards.
  uint32_t internalError_ = 0;
  std::thread thread_;
};

// Set once by initStatusMgr and not freed, so the entry points can test it for null and then use
// it.
JQExporterStatus* TheStatusMgr = nullptr;
std::once_flag g_once;

void eventHandler(void* argument);

// Seconds between the start of a pure-event timer and its expiry. The debug flag selects the other
// value; without global parameters the normal one applies.
int32_t BatchWait() {
  RAS1_DECLARE("QYS");
  bool debug = TheGlobalParms != nullptr && (TheGlobalParms->getEnvFlags() & QYS_ENV_EXPORT_DEBUG);
  if (debug) {
    RAS1_TRACE(RAS1_STATE, "Overriding pure event export batch wait time to %d seconds", kBatchWaitDebug);
    return kBatchWaitDebug;
  }
  return kBatchWait;
}

// Starts the timer of a new pure-event record, with the record's table name as the callback
// argument. timerRunning becomes true only when the timer was really added.
uint32_t JQExporterStatus::addEventTimer(StatusRecord& r) {
  RAS1_DECLARE("QYS");
  int32_t wait = BatchWait();
  Clock& clock = TheClock();
  if (!clock.HasTimers()) {
    RAS1_TRACE(RAS1_ERROR, "Error: TheTimerManager pointer is NULL! Unable to access timer.");
    return 3;
  }
  int rc = clock.AddTimer(eventHandler, wait, r.tableName, "Export Status Record", &r.timerHandle);
  if (rc != 0) {
    RAS1_TRACE(RAS1_ERROR, "addTimer for %s returned error %d", r.tableName, rc);
    return 4;
  }
  r.timerRunning = true;
  RAS1_TRACE(RAS1_STATE, "Added event timer, handle %u, interval %d, for %s", r.timerHandle, wait,
             r.tableName);
  return 0;
}

// Without a timer service this is a success that changes nothing. When the suspension fails,
// timerRunning stays true, matching the timer that still runs.
uint32_t JQExporterStatus::suspendEventTimer(StatusRecord& r) {
  RAS1_DECLARE("QYS");
  Clock& clock = TheClock();
  if (!clock.HasTimers()) return 0;
  int rc = clock.SuspendTimer(r.timerHandle);
  if (rc != 0) {
    RAS1_TRACE(RAS1_ERROR, "suspendTimer returned error %d, handle %u", rc, r.timerHandle);
    return 4;
  }
  r.timerRunning = false;
  return 0;
}

// Restarts a suspended timer through the handle addEventTimer stored. As with suspension, the flag
// changes only on success.
uint32_t JQExporterStatus::resumeEventTimer(StatusRecord& r) {
  RAS1_DECLARE("QYS");
  Clock& clock = TheClock();
  if (!clock.HasTimers()) return 0;
  int rc = clock.ResumeTimer(r.timerHandle);
  if (rc != 0) {
    RAS1_TRACE(RAS1_ERROR, "resumeTimer returned error %d, handle %u for %s", rc, r.timerHandle,
               r.objectName);
    return 4;
  }
  r.timerRunning = true;
  RAS1_TRACE(RAS1_STATE, "Restarted timer %u for %s", r.timerHandle, r.objectName);
  return 0;
}

// Timer callback: the argument is the tableName of a record. It goes through the table name
// instead of a record pointer, so the record is looked up under the manager's lock.
void eventHandler(void* argument) {
  RAS1_DECLARE("QYS");
  if (argument == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input parm pointer is NULL, unable to continue.");
    return;
  }
  if (TheStatusMgr == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "TheStatusMgr pointer is NULL, unable to continue.");
    return;
  }
  eventTimerExpired(static_cast<const char*>(argument));
}

}  // namespace

void initStatusMgr() {
  // Concurrent first callers wait here until the one manager, and with it the worker thread, has
  // been created.
  std::call_once(g_once, [] { TheStatusMgr = new JQExporterStatus(); });
}

bool StatusMgrPresent() { return TheStatusMgr != nullptr; }

// Counts a call for the table and queues an export when the count reaches the trigger. With
// trigger 3, calls one and two only count and the third queues; a fourth before the export ends
// returns QYS_STATUS_EXPORT_IN_PROGRESS. A changed trigger takes effect at once, and a trigger of
// 0 or 1 queues on the first call.
uint32_t exportHistoryStatus(uint32_t trigger, const QYS_ExportParms* parms, int* out) {
  RAS1_DECLARE("QYS");
  JQExporterStatus* m = TheStatusMgr;
  if (m == nullptr || parms == nullptr) return 3;
  std::lock_guard<std::mutex> hold(m->lock);
  uint32_t status = 0;
  StatusRecord* r = m->find(parms->tablename);
  if (r == nullptr) {
    r = m->newStatusRecord(trigger, 0, *parms, &status);
  } else if (r->rolloffTrigger != trigger) {
    RAS1_TRACE(RAS1_STATE, "Using new trigger %d, old value was %d, table %s", trigger,
               r->rolloffTrigger, r->tableName);
    r->rolloffTrigger = trigger;
  }
  if (r == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to create new status record, error %d, for %s", status,
               parms->tablename);
  } else {
    // Counted even while an export is pending. Only a successful finish resets it, so after a
    // failed export the next call queues again at once, unless the trigger was raised.
    ++r->rolloffCounter;
    if (r->exportState == 1 || r->exportState == 2) {
      status = QYS_STATUS_EXPORT_IN_PROGRESS;
      RAS1_TRACE(RAS1_STATE, "Export in-progress, state %d, table %s", r->exportState, r->tableName);
    } else if (r->rolloffCounter >= r->rolloffTrigger) {
      status = m->queueExportRequest(*r, *parms);
    }
  }
  // Gives the outcome of the last finished export, which is separate from the return value about
  // this request; 4 means there is no record.
  if (out) *out = r ? static_cast<int>(r->exportStatus) : 4;
  return status;
}

// Notes new rows for a table and makes sure its timer runs; nothing is queued here. The first call
// creates the record and its timer, later ones refresh the trigger and the stored parameters.
uint32_t exportHistoryStatusEVT(uint32_t newRows, uint32_t trigger, const QYS_ExportParms* parms,
                                int* out) {
  RAS1_DECLARE("QYS");
  JQExporterStatus* m = TheStatusMgr;
  if (m == nullptr || parms == nullptr) return 3;
  std::lock_guard<std::mutex> hold(m->lock);
  uint32_t status = 0;
  StatusRecord* r = m->find(parms->tablename);
  if (r != nullptr) {
    if (r->rolloffTrigger != trigger) {
      RAS1_TRACE(RAS1_STATE, "Using new trigger %d, old value was %d, table %s", trigger,
                 r->rolloffTrigger, r->tableName);
      r->rolloffTrigger = trigger;
    }
    // A record first made by exportHistoryStatus holds no parameters, so a table known that way is
    // refused here with 4.
    if (!r->parms) {
      RAS1_TRACE(RAS1_ERROR, "Expected pointer for statusRec exportParms is NULL!");
      status = 4;
    } else if (!compareExportParms(r->parms->parms, *parms)) {
      // Copied aside first, so that invalid new parameters leave the old copy in place for the
      // timer.
      auto copy = std::make_unique<ParmsCopy>();
      status = copyExportParms(*parms, copy.get());
      if (status == 0) r->parms = std::move(copy);
    }
  } else {
    r = m->newStatusRecord(trigger, 1, *parms, &status);
    if (r == nullptr)
      RAS1_TRACE(RAS1_ERROR, "Unable to create new status record, error %d, for %s", status,
                 parms->tablename);
    else
      status = m->addEventTimer(*r);
  }
  if (status == 0 && r != nullptr) {
    // The expiry suspends the timer, and the next rows start it again here. Rows add up until
    // then: calls with 10 and 5 give 15, and the expiry sets the count back to 0.
    if (!r->timerRunning) status = m->resumeEventTimer(*r);
    r->batchRows += newRows;
  }
  if (out) *out = r ? static_cast<int>(r->exportStatus) : 4;
  return status;
}

// Marks the table's export as running. A queued table is the usual case, but one in state 0, 3 or
// 4 is accepted as well.
uint32_t exportHistoryStart(const char* table) {
  RAS1_DECLARE("QYS");
  if (table == nullptr || *table == '\0') {
    RAS1_TRACE(RAS1_DETAIL, "Input parm table is NULL.");
    return 1;
  }
  JQExporterStatus* m = TheStatusMgr;
  if (m == nullptr) return 3;
  std::lock_guard<std::mutex> hold(m->lock);
  StatusRecord* r = m->find(table);
  if (r == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "No export status record found for table %s", table);
    return kNoStatusRecord;
  }
  // After JQX_ExportLimitReached the record stays in state 2 although that attempt is over, so a
  // further start must be let through; any other state 2 is a running export.
  if (r->exportState == 2 && r->exportStatus != JQX_ExportLimitReached) {
    RAS1_TRACE(RAS1_STATE, "Export in-progress, table %s", table);
    return QYS_STATUS_EXPORT_IN_PROGRESS;
  }
  r->exportState = 2;
  return 0;
}

// Records the outcome and chooses the next state; the return value tells only whether that worked,
// not how the export went.
uint32_t exportHistoryFinish(const char* table, uint32_t status) {
  RAS1_DECLARE("QYS");
  if (table == nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "Input parm table_name is NULL.");
    return 1;
  }
  JQExporterStatus* m = TheStatusMgr;
  if (m == nullptr) return 3;
  std::lock_guard<std::mutex> hold(m->lock);
  StatusRecord* r = m->find(table);
  if (r == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to update export status. No status record found for %s", table);
    return kNoStatusRecord;
  }
  // The whole status is kept.
  r->exportStatus = status;
  uint32_t result = 0;
  if (status == 0) {
    r->exportState = 3;
    // Clears the count for the next round towards the trigger. Pure-event records do not use it.
    if (r->pureEventType == 0) r->rolloffCounter = 0;
  } else if (status == JQX_ExportLimitReached) {
    // Still counts as in progress, so neither new calls nor the timer queue another request for
    // the table.
    r->exportState = 2;
  } else {
    r->exportState = 4;
    // The expiry that queued this export suspended the timer. Restarting it lets the stored
    // parameters be exported again even if no new rows arrive.
    if (r->pureEventType == 1 && !r->timerRunning) result = m->resumeEventTimer(*r);
  }
  return result;
}

// Queues the export of a pure-event table from its stored parameters. While one is queued or
// running it returns early, before the row count is cleared or the timer suspended.
uint32_t eventTimerExpired(const char* table) {
  RAS1_DECLARE("QYS");
  JQExporterStatus* m = TheStatusMgr;
  if (m == nullptr || table == nullptr) return 4;
  std::lock_guard<std::mutex> hold(m->lock);
  RAS1_TRACE(RAS1_DETAIL, "Timer thread expired for %s", table);
  StatusRecord* r = m->find(table);
  if (r == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Expected status record not found for table %s", table);
    return 4;
  }
  if (r->exportState == 1 || r->exportState == 2) {
    RAS1_TRACE(RAS1_STATE, "Export in-progress, state %d, object %s", r->exportState, r->objectName);
    return QYS_STATUS_EXPORT_IN_PROGRESS;
  }
  r->batchRows = 0;
  // Keeps a table without new rows from being exported again and again; new rows or a failed
  // export resume the timer.
  m->suspendEventTimer(*r);
  if (!r->parms) {
    RAS1_TRACE(RAS1_ERROR, "Expected pointer statusRec exportParms is NULL");
    return 0;
  }
  // queueExportRequest makes its own copy, so the record keeps its parameters for the next expiry
  // and may replace them while this request waits.
  return m->queueExportRequest(*r, r->parms->parms);
}

void QYS_stopStatusMgr() {
  RAS1_DECLARE("QYS");
  if (TheStatusMgr == nullptr) {
    RAS1_TRACE(RAS1_ERROR, " JQExporterStatus object is unavailable!");
    return;
  }
  // Called without the manager's lock, so an export that is just ending can still take it to
  // record its result.
  TheStatusMgr->stop();
}

// Copies the fields under the lock, so they belong together; without a manager or record the
// default snapshot is returned.
StatusSnapshot InspectStatus(const char* table) {
  StatusSnapshot s;
  JQExporterStatus* m = TheStatusMgr;
  if (m == nullptr) return s;
  std::lock_guard<std::mutex> hold(m->lock);
  StatusRecord* r = m->find(table);
  if (r == nullptr) return s;
  s.found = true;
  s.exportState = r->exportState;
  s.exportStatus = r->exportStatus;
  s.rolloffCounter = r->rolloffCounter;
  s.rolloffTrigger = r->rolloffTrigger;
  s.batchRows = r->batchRows;
  s.timerRunning = r->timerRunning;
  return s;
}

// Counts waiting requests only; the one the worker is exporting has already left the queue.
int32_t QueuedRequests() { return TheStatusMgr ? TheStatusMgr->queued() : 0; }

}  // namespace qyslink

// Takes effect from the next finished export, and a null listener turns the reports off. It may be
// called before the manager exists.
extern "C" void QYS_SetExportOutcomeListener(QYS_ExportOutcomeListener listener) {
  qyslink::g_outcomeListener.store(listener);
}
