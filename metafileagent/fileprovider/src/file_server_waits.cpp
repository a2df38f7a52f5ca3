// The waits of a FILE server: for its file to exist and hold a record, and between
// samples (a change of the file's directory, else a timed wait on the task's condition).
// Every wait is cut into slices of at most a second, so a stop ends it within one.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_provider_settings.h"
#include "file_work_area.h"
#include "fileprovider_trace.h"
#include "filewatch.h"
#include "monitor_file_open.h"
#include "qfn/bss1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/file_server.h"
#include "xdpudp/file_spec_control.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB waits_trace = {"file_server_waits", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kRecordSetBufferLimit = 100000;
constexpr int kSliceMilliseconds = 1000;
// The longest wait after a sample that left a line without its line end at the end of the
// file: a writer finishes its line within a moment, and one that does not has ended it.
constexpr int kUnfinishedLineSeconds = 1;

bool Stopping(const ProcessEntry* entry) {
  return entry != nullptr && entry->ThreadControl == QAVP_SHUTDOWN_PROCESS;
}

// One wait of at most a second for the file to change: the source's change notification of
// the file's directory (the file written, moved there or deleted) where it has one, else
// the scheduler's signal of the entry's file condition. Either way a stop or a shutdown
// ends it: shutdown closes the notification and signals the condition.
void WaitForFileSignal(IOEntry* io) {
  BSS1_ReleaseLock(&io->EntryLock);
  SourceEntry* source = io->pSSE;
  int watch = source != nullptr ? static_cast<int>(source->WaitFileHandle) : -1;
  if (watch > 0) {
    filewatch::WaitResult result = filewatch::WaitForChange(watch, kSliceMilliseconds);
    if (result == filewatch::kChanged) {
      // Re-armed before the caller looks again: a change after that look ends the next wait.
      filewatch::RearmChangeNotification(watch);
    } else if (result == filewatch::kClosed && source->WaitFileHandle == watch) {
      // Closed by shutdown or a deletion, which clear the source's copy first; the caller
      // looks at once, and waits on the condition from then on.
      source->WaitFileHandle = -1;
    }
  } else {
    qth::pthread_mutex_lock(&io->IOmutex);
    QAV0_ConditionTimedWait(&io->IOcond, &io->IOmutex, 1);
    qth::pthread_mutex_unlock(&io->IOmutex);
  }
  BSS1_GetLock(&io->EntryLock);
}

void SizeBuffers(IOEntry* io, SourceEntry* source) {
  int32_t size = QAVP_ComputeIObufferSize(source);
  RecordSetInfo* info = source->pOwnTable != nullptr ? source->pOwnTable->RecordSetInfo : nullptr;
  if (info != nullptr && info->RecordSetCount > 1) {
    int64_t sets = static_cast<int64_t>(size - 80) * info->RecordSetCount + 80;
    size = sets > kRecordSetBufferLimit ? kRecordSetBufferLimit : static_cast<int32_t>(sets);
  } else if (source->XMLsource != 0) {
    size = size * 5 - 320;
  }
  io->DataBufferSize = size;
}

// Errors an open retries: the file or its directory is not there yet, or no descriptor
// is free. Every other one (access denied among them) ends the wait.
bool RetriedOpenError(int error) {
  return error == ENOENT || error == ENOTDIR || error == EMFILE || error == ENFILE;
}

bool FirstRecordReadable(FILE* file, std::vector<char>& check) {
  return fgets(check.data(), static_cast<int>(check.size()), file) != nullptr;
}

}  // namespace

namespace xdpudp {

int WaitFileReadyForMonitor(IOEntry* io, int32_t* fileJustCreated) {
  SourceEntry* source = io->pSSE;
  ProcessEntry* task = source->pOwnTask;
  DP_Anchor* anchor = task != nullptr ? task->pDPAB : nullptr;
  TableEntry* table = source->pOwnTable;
  BSS1_GetLock(&io->EntryLock);
  FileSpecControlBlock* block = source->pFSCB;
  if (block == nullptr || block->CurrentSpecFileName == nullptr) {
    FILE_ERROR(waits_trace, "*** monitor filename has not been assigned for SEptr @%p pFSCB @%p\n",
               static_cast<void*>(source), static_cast<void*>(block));
    BSS1_ReleaseLock(&io->EntryLock);
    return 0;
  }
  std::string name = block->CurrentSpecFileName;
  SizeBuffers(io, source);
  std::vector<char> check(static_cast<size_t>(io->DataBufferSize));
  if (io->pFirstBH == nullptr &&
      (QAVP_AllocateIObuffer(io) == 0 || QAVP_AllocateIObuffer(io) == 0)) {
    FILE_ERROR(waits_trace, "*** Initial IO buffer allocation failed\n");
    BSS1_ReleaseLock(&io->EntryLock);
    return 0;
  }
  io->srcFileFD = nullptr;
  auto giveUp = [&](int result) {
    if (io->srcFileFD != nullptr) fclose(io->srcFileFD);
    io->srcFileFD = nullptr;
    BSS1_ReleaseLock(&io->EntryLock);
    return result;
  };
  bool toldMissing = false;
  while (!Stopping(task)) {
    io->srcFileFD = file::OpenMonitorFile(name);
    if (io->srcFileFD != nullptr) break;
    int error = errno;
    if (!RetriedOpenError(error)) {
      FILE_ERROR(waits_trace,
                 "*** Unable to open file %s, Errno: %d, ErrorText: %s, NO retry. Exiting\n",
                 name.c_str(), error, strerror(error));
      std::string number = std::to_string(error);
      QAVP_SendDPlogMessage(anchor, 53, "File", name.c_str(), number.c_str(), nullptr, source);
      return giveUp(0);
    }
    if (!toldMissing) {
      toldMissing = true;
      FILE_ERROR(waits_trace, "Unable to open file %s, Errno: %d, ErrorText: %s\n", name.c_str(),
                 error, strerror(error));
      if (block->FileExistWait != 0) {
        FILE_ERROR(waits_trace,
                   "File %s does not exist. Monitoring delayed for attribute group <%s>, waiting "
                   "for file creation...\n",
                   name.c_str(), table != nullptr ? table->TableName : "");
        QAVP_SendDPlogMessage(anchor, 18, name.c_str(), table != nullptr ? table->TableName : "",
                              nullptr, nullptr, source);
      }
    }
    if (block->FileExistWait == 0) {
      FILE_ERROR(waits_trace,
                 "File %s does not exist. NOT waiting for file creation per FileExistWait "
                 "setting.\n",
                 name.c_str());
      return giveUp(0);
    }
    *fileJustCreated = 1;
    WaitForFileSignal(io);
    if (anchor != nullptr && anchor->ShutdownInProgress != 0) {
      FILE_ERROR(waits_trace, "DP shutdown in progress, not waiting for file availability\n");
      return giveUp(0);
    }
  }
  bool toldEmpty = false;
  auto waitBegan = std::chrono::steady_clock::time_point{};
  while (!Stopping(task) && io->srcFileFD != nullptr) {
    if (FirstRecordReadable(io->srcFileFD, check)) break;
    *fileJustCreated = 1;
    fclose(io->srcFileFD);
    io->srcFileFD = nullptr;
    if (!toldEmpty) {
      toldEmpty = true;
      QAVP_SendDPlogMessage(anchor, 19, name.c_str(), table != nullptr ? table->TableName : "",
                            nullptr, nullptr, source);
    }
    auto now = std::chrono::steady_clock::now();
    if (waitBegan == std::chrono::steady_clock::time_point{}) waitBegan = now;
    WaitForFileSignal(io);
    if (block->PatternInUse != 0 && std::chrono::steady_clock::now() - waitBegan >
                                        std::chrono::seconds(block->FileSwitchCheckInterval)) {
      waitBegan = {};
      int32_t created = 0;
      QAVP_DetermineCurrentMonitorFileName(block, 0, &created);
      if (block->CurrentSpecFileName != nullptr) name = block->CurrentSpecFileName;
    }
    if (anchor != nullptr && anchor->ShutdownInProgress != 0) return giveUp(0);
    io->srcFileFD = file::OpenMonitorFile(name);
    if (io->srcFileFD == nullptr)
      FILE_ERROR(waits_trace, "***Error: File %s open failed, Errno: %d, ErrorText: %s\n",
                 name.c_str(), errno, strerror(errno));
  }
  return giveUp(Stopping(task) ? 0 : 1);
}

int CloseFileChangeNotification(int handle) {
  return filewatch::CloseChangeNotification(handle) ? 1 : 0;
}

// Tail mode: the notification of the file's directory, opened when none is open; its
// handle goes to the source entry (-1 without one), where shutdown finds it. A source of
// one named file takes that file's changes alone, so that its neighbours in the directory
// do not wake it; a pattern's source takes every entry's, since the file it follows may
// change.
void SetupChangeNotification(FileDPworkarea& w) {
  SourceEntry* source = w.SEptr;
  bool tail = w.IOptr->FileMode == 'T';
  if (w.WaitFileHandle <= 0 && tail && !w.FilePath.empty()) {
    bool pattern = w.pFSCB == nullptr || w.pFSCB->PatternInUse != 0;
    std::string entry = std::filesystem::path(w.MonitorFileName).filename().string();
    w.WaitFileHandle = filewatch::OpenChangeNotification(
        w.FilePath.c_str(), pattern || entry.empty() ? nullptr : entry.c_str());
    if (w.WaitFileHandle <= 0)
      FILE_ERROR(waits_trace, "***** change notification failed for SEptr @%p, errno %d\n",
                 static_cast<void*>(source), errno);
  }
  source->WaitFileHandle = w.WaitFileHandle > 0 ? w.WaitFileHandle : -1;
}

// Between samples: a change in the file's directory or the end of the sample time,
// whichever comes first; a stop within a second. False only when the notification cannot
// be re-armed.
bool WaitUntilNextSampleTime(FileDPworkarea& w) {
  SourceEntry* source = w.SEptr;
  ProcessEntry* task = w.PEptr;
  // Opened again after a close by shutdown or a deletion.
  SetupChangeNotification(w);
  int seconds = EffectiveSampleSeconds(w.Intervals);
  // A line left unfinished is taken as it is once its writer has let it be for a moment.
  if (w.UnfinishedLineLeft && seconds > kUnfinishedLineSeconds) seconds = kUnfinishedLineSeconds;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  if (w.WaitFileHandle > 0) {
    while (!Stopping(task)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      end - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) break;
      int slice = left < kSliceMilliseconds ? static_cast<int>(left) : kSliceMilliseconds;
      filewatch::WaitResult result = filewatch::WaitForChange(w.WaitFileHandle, slice);
      if (result == filewatch::kTimedOut) continue;
      if (result == filewatch::kChanged && !filewatch::RearmChangeNotification(w.WaitFileHandle)) {
        FILE_ERROR(waits_trace, "***** change notification re-arm failed for SEptr @%p\n",
                   static_cast<void*>(source));
        return false;
      }
      if (result == filewatch::kClosed) {
        // Closed by shutdown or a deletion: opened again at the next wait.
        w.WaitFileHandle = -1;
        source->WaitFileHandle = -1;
      }
      break;
    }
    return true;
  }
  // Without a notification: slices on the task's condition, which a stop signals.
  while (!Stopping(task) && std::chrono::steady_clock::now() < end) {
    qth::pthread_mutex_lock(&task->TaskMutex);
    int waited = QAV0_ConditionTimedWait(&task->TaskCondition, &task->TaskMutex, 1);
    qth::pthread_mutex_unlock(&task->TaskMutex);
    if (waited == 0 && w.Intervals.SampleFrequency <= 30) break;  // signalled
  }
  return true;
}

}  // namespace xdpudp
