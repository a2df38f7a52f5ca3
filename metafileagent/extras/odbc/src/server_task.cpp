// The server task of one ODBC source: the registration wait, the connect phase (a
// connection of its own or another source's), online, and the collections at the
// table's interval or on demand, with reconnects after a lost connection and a private
// connection after an error on a shared one; offline when it stops.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "connection_sharing.h"
#include "odbc_settings.h"
#include "odbc_trace.h"
#include "qfn/bss1.h"
#include "xdpudp/file_identity.h"
#include "xdpudp/internal_routing.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/source_task.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

using qavengine::odbc::Debug;

RAS1_EPB server_trace = {"odbc_server_task", __FILE__, "QAVENGINE", 0, 0};

// In seconds. Used for invisible tables without an interval and also for tables turned from demand
// to interval collection.
constexpr int kInvisibleInterval = 60;
// Each round sleeps 3 seconds, so the collector gets about 30 seconds to answer.
constexpr int kDemandEnableRounds = 10;
// The count has to exceed this value: requests one to three that expire only raise it, the fourth
// converts the table.
constexpr int kExpiredBeforeConversion = 3;

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// The state of one server task, on the stack of QAVP_ODBCserverTask and used by that thread alone.
// The pointers are borrowed, and the helpers below expect all of them to be set, which the task
// checks before it calls any of them. The last three flags start anew with each connect phase.
struct OdbcWork {
  ProcessEntry* task = nullptr;
  DP_Anchor* anchor = nullptr;
  SourceEntry* source = nullptr;
  TableEntry* table = nullptr;
  ODBCmonitorEntry* entry = nullptr;
  bool debug = false;
  bool invisible = false;
  // While true, the next interval collection does not wait a whole interval; WaitForWork clears
  // it.
  bool firstPass = true;
  // Keeps message 126 to one per connect phase, so a statement that fails at every interval does
  // not fill the log.
  bool errorReported = false;
  // Limits the move to a private connection to one attempt per connect phase, whether or not it
  // succeeds.
  bool privateTried = false;
};

// Looks at this task's own stop flag only; Ending adds the end of the job and of the whole
// provider. Waits use Ending, so that either kind of stop cuts them short.
bool Stopping(const OdbcWork& w) { return w.task->ThreadControl == QAVP_SHUTDOWN_PROCESS; }
bool Ending(const OdbcWork& w) {
  return Stopping(w) || w.anchor->JobTermination != 0 || w.anchor->ShutdownInProgress != 0;
}
// The table's interval in seconds; 0 or less: demand-driven.
int Interval(const OdbcWork& w) { return w.table->SampleInterval; }
bool DemandDriven(const OdbcWork& w) { return Interval(w) <= 0; }
// The interval is held in the table and in the source. Both are set together, as the code here
// reads the table's copy and would otherwise disagree with users of the other.
void SetInterval(OdbcWork& w, int seconds) {
  w.table->SampleInterval = seconds;
  w.source->SampleInterval = seconds;
}
const char* Name(const OdbcWork& w) { return Text(w.source->pSourceString); }

void Message(const OdbcWork& w, int number, const char* third = nullptr) {
  QAVP_SendDPlogMessage(w.anchor, number, Name(w), w.table->TableName, third, nullptr, w.source);
}
const char* StateOrUnknown(const OdbcWork& w) {
  return w.entry->lastSQLstate[0] != '\0' ? w.entry->lastSQLstate : "Unknown";
}
void Queue(OdbcWork& w) { QAVP_QueueAndWaitDCHstatus(w.anchor, w.task, w.source); }

// Sleeps that a stop ends at once.
void SleepSeconds(const OdbcWork& w, int seconds) {
  // The steady clock keeps the length of the sleep right when the system time is changed. A stop
  // is noticed within about 50 milliseconds.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!Ending(w) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// A wait on one of the entry's pairs, in short slices, until done or a stop: a signal
// that came before the wait began is caught by the predicate, and a provider stop, which
// signals the task's own condition and not the entry's, is seen within a slice.
constexpr int64_t kPairWaitSliceNs = 100'000'000;

template <typename Done>
void PairWait(const OdbcWork& w, qth::pthread_mutex_t* mutex, qth::pthread_cond_t* condition,
              Done done) {
  while (!Ending(w) && !done()) {
    // The timed wait takes an absolute time, so it is built anew for each slice. The nanoseconds
    // have to stay below one second: 950,000,000 plus 100,000,000 gives 1,050,000,000, which
    // becomes one second more and 50,000,000 nanoseconds.
    BSS1_Time deadline{};
    BSS1_GetTime(&deadline);
    int64_t nanoseconds = deadline.nanoseconds + kPairWaitSliceNs;
    deadline.seconds += static_cast<int32_t>(nanoseconds / 1'000'000'000);
    deadline.nanoseconds = static_cast<uint32_t>(nanoseconds % 1'000'000'000);
    qth::pthread_mutex_lock(mutex);
    // Tested again under the mutex, since the state may have changed after the loop's own test. A
    // signal missed all the same costs at most one slice of 100 milliseconds.
    if (!Ending(w) && !done()) qth::pthread_cond_timedwait(condition, mutex, &deadline);
    qth::pthread_mutex_unlock(mutex);
  }
}

// The drivers read these once, from the process environment: put them once per process,
// before the first ODBC task goes on.
void PutClientEnvironment(bool debug) {
  static std::once_flag once;
  // A second task that arrives meanwhile waits here until the first has set both variables, so
  // none goes on to a driver call with only one in place. The last argument 1 replaces a value the
  // process already had.
  std::call_once(once, [debug] {
    if (setenv("QUARBASECODEPAGE", "1208", 1) != 0)
      ODBC_TRACE(server_trace, RAS1_ERROR, debug,
                 "****Error: Unable to set QUARBASECODEPAGE=1208, errno %d", errno);
    if (setenv("NLS_LANG", "AMERICAN_AMERICA.AL32UTF8", 1) != 0)
      ODBC_TRACE(server_trace, RAS1_ERROR, debug,
                 "****Error: Unable to set NLS_LANG=AMERICAN_AMERICA.AL32UTF8, errno %d", errno);
  });
}

bool WaitForRegistration(OdbcWork& w) {
  for (;;) {
    // Both states are tested under one hold of the lock, so a change from one to the other cannot
    // slip between the two tests and look like the end of registration.
    BSS1_GetLock(&w.source->EntryLock);
    bool waiting = QAVP_CheckSourceState(w.source, QAVP_Pending) != 0 ||
                   QAVP_CheckSourceState(w.source, QAVP_Register) != 0;
    BSS1_ReleaseLock(&w.source->EntryLock);
    if (!waiting || Ending(w)) break;
    ODBC_TRACE(server_trace, RAS1_DETAIL, w.debug, "Wait for registration to complete");
    SleepSeconds(w, 5);
  }
  // The wait also ends when the source leaves both states for something other than ready, for
  // instance after a refused registration; the task then never connects.
  return !Ending(w) && QAVP_CheckSourceState(w.source, QAVP_Ready) != 0;
}

// Tells the collector that the source is inactive and waits for its answer. An invisible table was
// never announced there, so it skips that part, but the tables fed by its output are still
// checked.
void GoOffline(OdbcWork& w) {
  if (!w.invisible) {
    QAVP_UpdateSourceEntryState(w.source, QAVP_Inactive);
    ODBC_TRACE(server_trace, RAS1_DETAIL, w.debug,
               ">>>>> ODBC server waits for dp_offline notification");
    Queue(w);
  }
  if (w.table->pIRB != nullptr) QAVP_CheckRedirectSourceOffline(w.anchor, w.source, w.table->pIRB);
}

bool GoOnline(OdbcWork& w) {
  if (!w.invisible) {
    // The collector has to answer before the state is tested: only its work between these lines
    // can make the source active. An invisible table skips the exchange, so for it this method
    // cannot fail.
    Queue(w);
    if (Stopping(w)) return false;
    if (QAVP_CheckSourceState(w.source, QAVP_Active) == 0) {
      ODBC_TRACE(server_trace, RAS1_ERROR, w.debug,
                 "*** dp_online failed for ODBC source <%s> table <%s>", Name(w),
                 w.table->TableName);
      return false;
    }
  }
  ODBC_TRACE(server_trace, RAS1_ERROR, w.debug,
             "ODBC source <%s> table <%s> is now online to the data provider", Name(w),
             w.table->TableName);
  Message(w, 124);
  // Set only after the active state was seen; the collections run from this state, and the
  // exchanges below save and restore it.
  QAVP_UpdateSourceEntryState(w.source, QAVP_Input);
  if (w.table->pIRB != nullptr)
    QAVP_DispatchInternalOutput(w.anchor, w.source, w.table->pIRB, nullptr, 0);
  return true;
}

// Demand reporting enabled with the collector, or the invisible table made interval-driven.
void ChooseCollectionMode(OdbcWork& w) {
  if (!DemandDriven(w)) {
    // With the option at 0, CollectionLoop never calls FinishDemandRequest, so no reply is sent
    // for a collection made at an interval.
    w.source->demandReportOption = 0;
    return;
  }
  if (w.invisible) {
    ODBC_TRACE(server_trace, RAS1_ERROR, w.debug,
               "Warning: Demand-driven data collection not supported for invisible tables, "
               "setting default interval %d seconds for table <%s>",
               kInvisibleInterval, w.table->TableName);
    // No request from the collector is expected for an invisible table, so without an interval
    // WaitForWork would have nothing to wake it.
    SetInterval(w, kInvisibleInterval);
    w.source->demandReportOption = 0;
    return;
  }
  w.source->demandReportOption = 1;
  // The source state doubles as the message to the collector, so the current one is put aside for
  // the exchange and restored after it.
  int16_t saved = w.source->SourceState;
  QAVP_UpdateSourceEntryState(w.source, QAVP_DemandReport);
  Queue(w);
  // Ends at the first of four events: ten rounds, a stop, a state other than demand report, or a
  // result state. If the rounds run out, the option stays at 1 and the table remains
  // demand-driven.
  for (int round = 0; round < kDemandEnableRounds && !Ending(w) &&
                      QAVP_CheckSourceState(w.source, QAVP_DemandReport) != 0 &&
                      QAVP_CheckSourceState(w.source, QAVP_DemandReportResult) == 0;
       ++round)
    SleepSeconds(w, 3);
  QAVP_UpdateSourceEntryState(w.source, saved);
}

// A demand request served: the reply, and after the fourth expired request the move to a
// 60-second interval.
void FinishDemandRequest(OdbcWork& w) {
  time_t now = xdpudp::ClockSeconds();
  // Taken in one step: a request that comes meanwhile is the next collection's.
  const time_t requested = w.entry->DemandStartTime.Exchange(0);
  // No recorded request gives an elapsed time of 0. With a request at second 1000, the present at
  // 1045 and an expiration of 30, the elapsed 45 seconds count as expired.
  int64_t elapsed = requested >= 1 ? now - requested : 0;
  bool converted = false;
  // The counter is raised only when the first test holds, so requests served in time do not count.
  // Nothing here sets it back, so the four need not follow one another.
  if (w.entry->ReportRequestExpiration <= elapsed &&
      ++w.entry->ExpiredDemandReportCount > kExpiredBeforeConversion) {
    ODBC_TRACE(server_trace, RAS1_ERROR, w.debug,
               "Note: Converting table <%s> source <%s> to interval-driven data collection with "
               "60 second sampling interval",
               w.table->TableName, Name(w));
    // The interval is changed before the reply goes out, so the next WaitForWork already takes the
    // interval branch.
    SetInterval(w, kInvisibleInterval);
    converted = true;
  }
  int16_t saved = w.source->SourceState;
  QAVP_UpdateSourceEntryState(w.source, QAVP_ReportReply);
  Queue(w);
  QAVP_UpdateSourceEntryState(w.source, saved);
  // The reply to the open request comes first, then the change of mode. The option is cleared
  // before the demand report state is queued a second time, so that this exchange runs with demand
  // reporting off.
  if (converted) {
    w.source->demandReportOption = 0;
    QAVP_UpdateSourceEntryState(w.source, QAVP_DemandReport);
    Queue(w);
    QAVP_UpdateSourceEntryState(w.source, saved);
  }
}

// After an error on a shared handle: a connection of the source's own.
void MoveToPrivateConnection(OdbcWork& w) {
  ApplicationEntry* application = w.table->pAE;
  // The same lock is held by QAVP_WaitODBCsourceReadyForMonitor while it looks for a handle to
  // reuse, so no other table of the application searches the handles while this entry's handle is
  // being replaced.
  if (application != nullptr) BSS1_GetLock(&application->ApplTableLock);
  w.privateTried = true;
  // The shared handle is only set aside and not freed, because other sources may still collect on
  // it. It is put back if no handle of its own can be had.
  void* shared = w.entry->connectionHandle;
  w.entry->connectionHandle = nullptr;
  if (QAVP_SQLAllocConnect(w.anchor, w.source) != 0) {
    w.entry->connectionHandle = shared;
    ODBC_TRACE(server_trace, RAS1_ERROR, w.debug,
               "*** Failed to allocate ODBC connection handle for ODBC source <%s> table <%s>",
               Name(w), w.table->TableName);
  } else {
    // Changed as soon as the entry holds its own handle, even before the connect: from here on the
    // handle is no longer one that others share.
    w.entry->SharedHandle = 0;
    if (QAVP_SQLConnect(w.anchor, w.source) == 0) {
      ODBC_TRACE(server_trace, RAS1_ERROR, w.debug,
                 "Successfully allocated unique connection handle for ODBC source <%s> table <%s>",
                 Name(w), w.table->TableName);
      // The collection that failed is repeated without waiting a whole interval. A demand-driven
      // table needs no such mark, since its request is still recorded.
      if (!DemandDriven(w)) w.firstPass = true;
    } else {
      ODBC_TRACE(server_trace, RAS1_ERROR, w.debug,
                 "*** Failed to connect to ODBC source <%s> table <%s>", Name(w),
                 w.table->TableName);
    }
  }
  if (application != nullptr) BSS1_ReleaseLock(&application->ApplTableLock);
  std::this_thread::yield();
  SleepSeconds(w, 1);
}

// SQL states of class 08 are connection errors: "08S01" matches, "42000" does not. The length test
// leaves out a state of two characters or fewer, and the driver-independent flag is enough by
// itself.
bool LostConnection(const ODBCmonitorEntry* entry) {
  return entry->ConnectionError == 1 ||
         (strlen(entry->lastSQLstate) > 2 && strncmp(entry->lastSQLstate, "08", 2) == 0);
}

// kEnd leaves the server task for good; kReconnect sends it back to the connect phase. The source
// has gone offline in both cases.
enum class Next { kEnd, kReconnect };

void WaitForWork(OdbcWork& w) {
  if (DemandDriven(w)) {
    // The second condition lets the wait end when the table is given an interval while the task
    // sleeps here.
    PairWait(w, &w.entry->ActionWaitSignalMutex, &w.entry->ActionWaitSignalCondition,
             [&] { return w.entry->DemandStartTime != 0 || !DemandDriven(w); });
    return;
  }
  if (!w.firstPass) {
    // Counted from the end of the previous collection: with an interval of 60 seconds and a
    // collection that takes 5, the starts lie about 65 seconds apart. The interval is read again
    // at each test, so a new value works on a wait already begun.
    auto start = std::chrono::steady_clock::now();
    PairWait(w, &w.entry->IntervalWaitMutex, &w.entry->IntervalWaitCondition, [&] {
      return std::chrono::steady_clock::now() - start >= std::chrono::seconds(Interval(w));
    });
    return;
  }
  w.firstPass = false;
  // Tables on one shared handle put off their first collection by the size of the application: 20
  // tables give 20 / 4 + 10 = 15 seconds, and 3 tables give 10, as the division drops the rest.
  if (w.entry->SharedHandle != 0 && w.table->pAE != nullptr)
    SleepSeconds(w, w.table->pAE->TableCount / 4 + 10);
}

// Repeats wait, collection and error handling until a stop or a lost connection. The stop is
// tested before and after the wait, as most of the time passes there and a collection must not
// start once the provider is ending.
Next CollectionLoop(OdbcWork& w) {
  for (;;) {
    if (Stopping(w) || Ending(w)) {
      GoOffline(w);
      return Next::kEnd;
    }
    WaitForWork(w);
    if (Stopping(w) || Ending(w)) {
      // Cleans up first; the jump back to the top then finds the same stop and takes the source
      // offline.
      QAVP_ODBCcleanup(w.anchor, w.source);
      continue;
    }
    if (w.source->RedirectedSource != 0) {
      ODBC_TRACE(server_trace, RAS1_DETAIL, w.debug,
                 "Note: Skipping ODBC Table Get for Internal Input table <%s>", w.table->TableName);
      continue;
    }
    // The entry can be without a handle after the wait. A collection needs one, so the source goes
    // back to the connect phase.
    if (w.entry->connectionHandle == nullptr) {
      GoOffline(w);
      Message(w, 125);
      ODBC_TRACE(server_trace, RAS1_ERROR, w.debug,
                 ">>>>> Waiting for reconnection to ODBC source <%s> table <%s>", Name(w),
                 w.table->TableName);
      return Next::kReconnect;
    }
    int16_t rc = QAVP_GetODBCtableData(w.anchor, w.task, w.source);
    // Only SQL_ERROR is a failure here. SQL_NO_DATA is the usual result of a collection that read
    // its rows to the end.
    if (rc == SQL_ERROR) {
      if (!w.errorReported) {
        Message(w, 126, StateOrUnknown(w));
        w.errorReported = true;
      }
      // Tested before the private connection is considered: when the connection itself is gone,
      // the whole source has to reconnect. The handle is given up before the source goes offline.
      if (LostConnection(w.entry)) {
        qavengine::odbc::GiveUpConnection(w.anchor, w.source);
        GoOffline(w);
        Message(w, 125);
        ODBC_TRACE(server_trace, RAS1_ERROR, w.debug,
                   ">>>>> Waiting for reconnection to ODBC source <%s> table <%s>", Name(w),
                   w.table->TableName);
        return Next::kReconnect;
      }
      int type = w.entry->DriverType;
      const char* state = w.entry->lastSQLstate;
      // States 37000 and 42000 report a syntax error or an access violation in the statement,
      // which a different connection would not cure. An empty state tells nothing, so it does not
      // lead to a move either.
      if (w.entry->SharedHandle == 1 && !w.privateTried &&
          (type == QAVP_DRIVER_OTHER || type == QAVP_DRIVER_SQL_SERVER ||
           type == QAVP_DRIVER_SYBASE) &&
          state[0] != '\0' && strcmp(state, "37000") != 0 && strcmp(state, "42000") != 0) {
        MoveToPrivateConnection(w);
        // Skips the reply, so a demand request stays recorded and the next pass serves it on
        // whichever handle the entry then has.
        continue;
      }
    }
    // Reached after a failed collection too, when the connection stays: the demand request is
    // still answered, so the collector does not wait for a reply that never comes.
    if (Stopping(w)) {
      QAVP_ODBCcleanup(w.anchor, w.source);
    } else if (w.source->demandReportOption != 0) {
      FinishDemandRequest(w);
    }
  }
}

}  // namespace

// Returns 1 when the source has a connection, its own or a shared one, and 0 on a stop or when
// monitoring is given up. The I/O entry's lock is held throughout, pauses included, and each
// return path has to release it. The application's table lock covers only the search for a handle
// and the first connect.
int QAVP_WaitODBCsourceReadyForMonitor(IOEntry* io) {
  if (io == nullptr || io->pSSE == nullptr || io->pSSE->ODBCmonitorEntry == nullptr) return 0;
  SourceEntry* source = io->pSSE;
  ProcessEntry* task = source->pOwnTask;
  DP_Anchor* anchor = task != nullptr ? task->pDPAB : nullptr;
  bool debug = Debug(anchor);
  const char* wait = QAV0_GetEnv("QAVP_DP_ODBC_EXIST_WAIT", "Y");
  bool waitForSource = wait != nullptr && (wait[0] == 'Y' || wait[0] == 'y');
  const int delay = static_cast<int>(
      qavengine::odbc::settings::Read(qavengine::odbc::settings::kConnectRetryDelay));
  // A source without a task counts as stopping, so the connect loop ends in its first round.
  auto stopping = [&] {
    return task == nullptr || task->ThreadControl == QAVP_SHUTDOWN_PROCESS ||
           (anchor != nullptr && (anchor->JobTermination != 0 || anchor->ShutdownInProgress != 0));
  };
  const char* name = Text(source->pSourceString);
  TableEntry* table = source->pOwnTable;
  const char* tableName = table != nullptr ? table->TableName : "";
  BSS1_GetLock(&io->EntryLock);
  io->DataBufferSize = QAVP_ComputeIObufferSize(source);
  // The second call is made only when the first returned 0, so the buffer gets two attempts before
  // the source is refused.
  if (io->pFirstBH == nullptr &&
      (QAVP_AllocateIObuffer(io) == 0 || QAVP_AllocateIObuffer(io) == 0)) {
    ODBC_TRACE(server_trace, RAS1_ERROR, debug, "*** Initial IO buffer allocation failed");
    BSS1_ReleaseLock(&io->EntryLock);
    return 0;
  }
  ApplicationEntry* application = table != nullptr ? table->pAE : nullptr;
  bool tableLocked = application != nullptr;
  if (tableLocked) BSS1_GetLock(&application->ApplTableLock);
  // The connect loop calls this in each round, but the lock is held only up to the first. The flag
  // makes the later calls do nothing.
  auto releaseTableLock = [&] {
    if (tableLocked) BSS1_ReleaseLock(&application->ApplTableLock);
    tableLocked = false;
  };
  int type = source->ODBCmonitorEntry->DriverType;
  // The same three driver types for which CollectionLoop would leave a shared connection after an
  // error. With an interval they get their own from the start; demand-driven tables of these types
  // may still share.
  bool privateOnly =
      table != nullptr && table->SampleInterval > 0 &&
      (type == QAVP_DRIVER_OTHER || type == QAVP_DRIVER_SQL_SERVER || type == QAVP_DRIVER_SYBASE);
  bool reusing = false;
  if (privateOnly) {
    ODBC_TRACE(server_trace, RAS1_DETAIL, debug,
               "Note: skipping check for connection handle reuse for drivertype %d data source "
               "<%s> table <%s>",
               type, name, tableName);
  } else if (QAVP_CheckForReusableConnectionHandle(anchor, source) == 1) {
    reusing = true;
    ODBC_TRACE(server_trace, RAS1_ERROR, debug,
               "ODBC source <%s> table <%s> reuses a connection handle", name, tableName);
  }
  // With a reused handle neither the allocation nor the connect below takes place, as that
  // connection is already there.
  if (!reusing && QAVP_SQLAllocConnect(anchor, source) != 0) {
    releaseTableLock();
    ODBC_TRACE(server_trace, RAS1_ERROR, debug,
               "*** Failed to allocate ODBC connection handle, unable to monitor ODBC source <%s> "
               "table <%s>",
               name, tableName);
    const char* state = source->ODBCmonitorEntry->lastSQLstate;
    QAVP_SendDPlogMessage(anchor, 122, name, tableName, state[0] != '\0' ? state : "Unknown",
                          nullptr, source);
    BSS1_ReleaseLock(&io->EntryLock);
    return 0;
  }
  bool firstFailure = true;
  for (;;) {
    // The order matters: a stop or a reused handle ends the loop before a connect is tried. The
    // stop is tested again for the result, so a connect that succeeds during a shutdown still
    // gives 0.
    if (stopping() || reusing || QAVP_SQLConnect(anchor, source) == 0) {
      releaseTableLock();
      BSS1_ReleaseLock(&io->EntryLock);
      return stopping() ? 0 : 1;
    }
    // Let go after the first failed attempt, so the other tables of the application can look for
    // handles while this one waits, perhaps for hours. It is not taken again for later attempts.
    releaseTableLock();
    ODBC_TRACE(server_trace, RAS1_ERROR, debug,
               "*** Unable to connect to ODBC source <%s> attribute group <%s>, ErrorText <%s>",
               name, tableName, source->ODBCmonitorEntry->lastSQLmessage);
    // The log gets messages 123 and 120 once per call; later failures appear in the trace alone.
    if (firstFailure) {
      firstFailure = false;
      std::string error = std::to_string(errno);
      QAVP_SendDPlogMessage(anchor, 123, name, tableName, error.c_str(), nullptr, source);
      ODBC_TRACE(server_trace, RAS1_ERROR, debug,
                 "ODBC source <%s> does not exist or is not accessible. Monitoring delayed for "
                 "application <%s> attribute group <%s>",
                 name, application != nullptr ? application->ApplName : "", tableName);
      QAVP_SendDPlogMessage(anchor, 120, name, tableName, nullptr, nullptr, source);
    }
    if (!waitForSource) {
      ODBC_TRACE(server_trace, RAS1_ERROR, debug,
                 "ODBC source <%s> is not available. Not waiting for source per "
                 "QAVP_DP_ODBC_EXIST_WAIT setting.",
                 name);
      QAVP_SendDPlogMessage(anchor, 121, name, tableName, nullptr, nullptr, source);
      BSS1_ReleaseLock(&io->EntryLock);
      // Frees the handle allocated above; a reused one cannot get this far, because the loop
      // returns for it in the first round.
      QAVP_SQLFreeConnect(anchor, source);
      return 0;
    }
    ODBC_TRACE(server_trace, RAS1_ERROR, debug,
               "ODBC source <%s> does not exist or is not accessible. waiting for ODBC source "
               "availability...",
               name);
    // A stop ends the pause at once.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(delay);
    // The delay is 30 seconds by default and may be set as high as a day, hence the short steps.
    while (!stopping() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Each further attempt starts on a renewed handle and not on the one whose connect failed. A
    // result of 0 means there is none to go on with.
    if (QAVP_ReallocateConnectionHandle(anchor, source) == 0) {
      ODBC_TRACE(server_trace, RAS1_ERROR, debug,
                 "*** Failed to reallocate ODBC connection handle, unable to monitor ODBC source "
                 "<%s> table <%s>",
                 name, tableName);
      QAVP_SendDPlogMessage(anchor, 121, name, tableName, nullptr, nullptr, source);
      BSS1_ReleaseLock(&io->EntryLock);
      return 0;
    }
  }
}

// The body of the thread. After the checks it holds the termination lock until the collections are
// over and cleaned up, so whoever takes that lock waits for the task to finish. QAVP_EndSourceTask
// is the last step, and nothing here touches the source or the task after it.
void QAVP_ODBCserverTask(ProcessEntry* task) {
  if (task == nullptr) return;
  task->ThreadID = static_cast<uint32_t>(gettid());
  auto* source = static_cast<SourceEntry*>(task->TaskParm);
  OdbcWork w;
  w.task = task;
  w.anchor = task->pDPAB;
  w.source = source;
  w.debug = Debug(w.anchor);
  if (source == nullptr || source->ODBCmonitorEntry == nullptr || source->pOwnTable == nullptr ||
      source->pSourceString == nullptr || w.anchor == nullptr ||
      w.anchor->ODBCmanagementBlock == nullptr) {
    ODBC_TRACE(server_trace, RAS1_ERROR, w.debug,
               "****Error: ODBC server started without source, monitor entry or data source "
               "name; ending");
    // Without a source only the process entry can be released.
    if (source != nullptr)
      QAVP_EndSourceTask(source, task);
    else
      QAVP_ReleaseProcessResources(w.anchor, task);
    return;
  }
  w.table = source->pOwnTable;
  w.entry = source->ODBCmonitorEntry;
  // A table name that starts with a tilde marks an invisible table: its rows serve other tables
  // and are not sent to the collector.
  w.invisible = w.table->TableName[0] == '~';
  BSS1_GetLock(&task->TerminationLock);
  // Both pairs are made once here and go with the entry: the stop and the action worker
  // may signal either at any time.
  QAV0_InitializeMutex(&w.entry->ActionWaitSignalMutex);
  QAV0_InitializeCondVar(&w.entry->ActionWaitSignalCondition);
  QAV0_InitializeMutex(&w.entry->IntervalWaitMutex);
  QAV0_InitializeCondVar(&w.entry->IntervalWaitCondition);
  PutClientEnvironment(w.debug);
  if (WaitForRegistration(w)) {
    // Has to come before the connect phase, which decides by the driver type whether a shared
    // handle may be used.
    QAVP_SQLSetDriverType(w.anchor, source, source->pSourceString);
    bool online = false;
    for (;;) {
      // A new connection starts with clean flags: one more error message, one more private attempt
      // and a first collection without the interval's wait.
      w.firstPass = true;
      w.errorReported = false;
      w.privateTried = false;
      if (QAVP_WaitODBCsourceReadyForMonitor(source->pIOEntry) == 0) {
        ODBC_TRACE(server_trace, RAS1_ERROR, w.debug,
                   "*** ODBC source <%s> table <%s> initial monitoring setup failed", Name(w),
                   w.table->TableName);
        break;
      }
      // The questions about driver and types are asked only on a connection this source made
      // itself, not on one taken over from another.
      if (w.entry->SharedHandle == 0) {
        ODBC_TRACE(server_trace, RAS1_ERROR, w.debug, "Connected to ODBC source <%s> table <%s>",
                   Name(w), w.table->TableName);
        QAVP_SQLGetInfo(w.anchor, source);
        // The type list is fetched only when its output would be traced, as nothing here uses it
        // otherwise.
        if (qavengine::odbc::Traced(&server_trace, RAS1_DETAIL, w.debug))
          QAVP_SQLGetTypeInfo(w.anchor, source);
      }
      // Before the first time online the state is set here; after a lost connection the end of
      // this loop has already set it.
      if (!online) QAVP_UpdateSourceEntryState(source, QAVP_Ready);
      if (!GoOnline(w)) break;
      online = true;
      ChooseCollectionMode(w);
      // A limit given for the source itself wins; 0 stands for none, and the block's limit is then
      // kept in the entry for later rounds.
      if (w.entry->maxRows == 0) w.entry->maxRows = w.anchor->ODBCmanagementBlock->maxRows;
      if (CollectionLoop(w) == Next::kEnd) break;
      QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    }
    // Runs after each way out of the loop, but not when registration never completed, since no
    // connection was tried then.
    QAVP_ODBCcleanup(w.anchor, source);
  }
  Message(w, 125);
  // Released before the task is ended below, as the lock is part of the task entry.
  BSS1_ReleaseLock(&task->TerminationLock);
  ODBC_TRACE(server_trace, RAS1_ERROR, w.debug, ">>>>> ODBC server process ended. Thread: %X",
             static_cast<unsigned>(gettid()));
  QAVP_EndSourceTask(source, task);
}
