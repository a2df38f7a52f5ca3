// The history size guard.
#include "qys/size_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qys/attributes.h"
#include "qys/settings.h"
#include "qys/timer.h"

// Adds up the file sizes in the history directory and switches the permission to write history off
// or on as the total crosses a limit. initHistWriteStatusMgr creates the single manager, whose
// constructor takes limit and interval from TheGlobalParms, makes a first check and registers a
// repeating timer. Each tick enters histWrite_handler, which reaches the manager through the
// global pointer and repeats the check. TheTimerManager must exist beforehand, or only the first
// check is made.
JQHistWriteStatus* TheHistWriteStatusMgr = nullptr;

namespace {
int32_t g_gate = 0;

void CreateManager(void*) {
  RAS1_DECLARE("QYS");
  TheHistWriteStatusMgr = new (std::nothrow) JQHistWriteStatus();
  if (TheHistWriteStatusMgr == nullptr) RAS1_TRACE(RAS1_ERROR, "Unable to allocate JQHistWriteStatus object!");
}
}  // namespace

JQHistWriteStatus::JQHistWriteStatus() {
  RAS1_DECLARE("QYS");
  // Settings created from here have no program name, so the choices that depend on it are skipped.
  if (TheGlobalParms == nullptr) initGlobalParms(nullptr);
  if (TheGlobalParms != nullptr) {
    sizeLimit_ = TheGlobalParms->getTotalHistMaxSize();
    evalInterval_ = TheGlobalParms->getHistSizeEvalInterval();
  }
  if (sizeLimit_ < 0) {
    RAS1_TRACE(RAS1_ERROR, "QYS_TOTAL_HIST_MAXSIZE (%d) < 0, defaulting to 0 (disabled)", sizeLimit_);
    sizeLimit_ = 0;
  }
  // A short interval becomes 900, not 60: 30 gives 900, while 60 is kept.
  if (evalInterval_ < 60) {
    RAS1_TRACE(RAS1_ERROR, "QYS_HISTSIZE_EVAL_INTERVAL (%d) < 60, defaulting to 900", evalInterval_);
    evalInterval_ = 900;
  }
  // Zero means no limit, so neither the directory scan nor the timer is set up.
  if (sizeLimit_ == 0) return;
  const char* dir = TheGlobalParms ? TheGlobalParms->getHistDir() : nullptr;
  if (dir != nullptr && *dir != '\0') {
    histDir_ = dir;
  } else {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) histDir_ = cwd;
    else RAS1_TRACE(RAS1_ERROR, "Failed to determine current directory, errno: %d, %s.", errno, std::strerror(errno));
  }
  if (histDir_.empty()) {
    RAS1_TRACE(RAS1_ERROR,
               "Failed to determine historical files directory. Periodic evalution of total size of historical "
               "files is disabled.");
    return;
  }
  // setHistWriteStatus joins file names straight onto histDir_, so the separator must be there
  // before the first check.
  histDir_ += "\\";
  RAS1_TRACE(RAS1_FLOW, "Obtained fullHistoryPath %s.", histDir_.c_str());
  // Checking before the timer is added settles the state at once instead of after a full interval.
  setHistWriteStatus();
  addEventTimer();
}

// timerActive_ is set only when addTimer succeeded, so a handle that was never obtained is not
// suspended.
JQHistWriteStatus::~JQHistWriteStatus() {
  RAS1_DECLARE("QYS");
  if (timerActive_ && TheTimerManager != nullptr) {
    int status = suspendTimer(timerHandle_);
    if (status != 0) RAS1_TRACE(RAS1_ERROR, "suspendTimer returned error %d, handle %u", status, timerHandle_);
  }
}

// Traces and state change only when the total crosses the limit, so repeated checks on the same
// side stay quiet.
int JQHistWriteStatus::setHistWriteStatus() {
  RAS1_DECLARE("QYS");
  QYS_DpEntry* list = nullptr;
  int count = QYS_ScanDirectory(histDir_.c_str(), &list, 1);
  if (count == 0) {
    RAS1_TRACE(RAS1_FLOW, "Directory %s scan returned no entries.", histDir_.c_str());
    return 0;
  }
  uint64_t totalKb = 0;
  for (QYS_DpEntry* e = list; e != nullptr; e = e->next) {
    std::string path = qfn::NativePath(histDir_ + e->name);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      RAS1_TRACE(RAS1_ERROR, "Failed to determine size of file %s, errno: %d, %s.", path.c_str(), errno,
                 std::strerror(errno));
      // A file may vanish between the scan and stat; it is left out and the others still count.
      continue;
    }
    uint64_t size = static_cast<uint64_t>(info.st_size);
    RAS1_TRACE(RAS1_DETAIL, "History file %s size is %llu.", path.c_str(), static_cast<unsigned long long>(size));
    // Each file is rounded to the nearest kilobyte: 511 bytes add 0, 512 add 1 and 1536 add 2.
    totalKb += (size + 512) / 1024;
  }
  QYS_freeDpList(list);
  RAS1_TRACE(RAS1_DETAIL, "totalHistSize=%lluKB.", static_cast<unsigned long long>(totalKb));
  // A total equal to the limit still passes: with 5 MB set, 5120 KB is allowed and 5121 KB stops
  // writing. The cast relies on the constructor having replaced a negative limit with 0.
  if (totalKb > static_cast<uint64_t>(sizeLimit_)) {
    if (writingAllowed_) {
      writingAllowed_ = false;
      // Set only at the change, so later checks over the limit do not shorten the reported gap.
      stopTime_ = std::time(nullptr);
      RAS1_TRACE(RAS1_ERROR, "ATTENTION: Stopped writing short-term historical data to files in directory %s.",
                 histDir_.c_str());
      RAS1_TRACE(RAS1_ERROR, "Total size of historical files %lluKB exceeded the maximum of %dKB.",
                 static_cast<unsigned long long>(totalKb), sizeLimit_);
    }
  } else if (!writingAllowed_) {
    writingAllowed_ = true;
    RAS1_TRACE(RAS1_ERROR, "ATTENTION: Restarted writing short-term historical data to files in directory %s.",
               histDir_.c_str());
    RAS1_TRACE(RAS1_ERROR, "Total size of historical files %lluKB is now less than the maximum of %dKB.",
               static_cast<unsigned long long>(totalKb), sizeLimit_);
    // Must run before stopTime_ is cleared; a stop of 5400 seconds is shown as 1.50 hours.
    RAS1_TRACE(RAS1_ERROR, "STH data was not recorded for %.2f hours.",
               static_cast<double>(std::time(nullptr) - stopTime_) / 3600.0);
    stopTime_ = 0;
  }
  return 0;
}

// Returns 3 without a timer manager and 4 when addTimer fails. The constructor ignores the result,
// so the manager lives on with the outcome of its first check.
int JQHistWriteStatus::addEventTimer() {
  RAS1_DECLARE("QYS");
  int status = 0;
  if (TheTimerManager == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Error: TheTimerManager pointer is NULL! Unable to access timer.");
    status = 3;
  } else {
    int rc = addTimer(histWrite_handler, evalInterval_, -1, nullptr, QYS_TIMER_REPEAT, "HistWriteStatus",
                      &timerHandle_);
    // A zero handle counts as failure even when addTimer reports success.
    if (rc == 0 && timerHandle_ != 0) {
      timerActive_ = true;
      RAS1_TRACE(RAS1_FLOW, "Added event timer, handle %u, interval %d.", timerHandle_, evalInterval_);
    } else {
      RAS1_TRACE(RAS1_ERROR, "addTimer returned error %d.", rc);
      status = 4;
    }
  }
  if (status != 0)
    RAS1_TRACE(RAS1_ERROR, "Failed to add timer. Periodic evalution of total size of historical files is disabled.");
  return status;
}

void histWrite_handler(void*) {
  RAS1_DECLARE("QYS");
  // The constructor registers the timer before CreateManager has stored the pointer, so an early
  // tick can find it null.
  if (TheHistWriteStatusMgr == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "TheHistWriteStatusMgr pointer is NULL, unable to continue.");
    return;
  }
  TheHistWriteStatusMgr->setHistWriteStatus();
}

// Returns 0 in every case; whether the manager exists shows in TheHistWriteStatusMgr.
int initHistWriteStatusMgr() {
  BSS1_InitializeOnce(&g_gate, CreateManager, nullptr, __FILE__, __LINE__);
  return 0;
}
