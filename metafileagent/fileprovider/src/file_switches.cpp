// Deleted, switched, empty and re-created monitored files.
#include "file_switches.h"

#include <sched.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "file_status.h"
#include "file_work_area.h"
#include "fileprovider_trace.h"
#include "filewatch.h"
#include "monitor_file_open.h"
#include "qfn/bss1.h"
#include "restart_file.h"
#include "xdpudp/file_identity.h"
#include "xdpudp/file_spec_control.h"
#include "xdpudp/model.h"
#include "xdpudp/monitor_file_encoding.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB switch_trace = {"file_switches", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kDeletedMessage = 54;
constexpr int kRecreatedMessage = 75;
constexpr int kSwitchMessage = 76;
constexpr auto kEmptyFilePause = std::chrono::milliseconds(100);

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

bool HoldsData(const std::string& name) {
  std::optional<xdpudp::file::FileStatus> status = xdpudp::file::ReadFileStatus(-1, name.c_str());
  return status && status->size > 0;
}

// The pause an empty new file gets to receive its first lines. A rotation creates the file
// and its writer fills it a moment later: with the directory's change notification the
// pause ends as soon as the file holds data, else it lasts its full length.
void PauseForFirstData(const xdpudp::FileDPworkarea& w) {
  auto end = std::chrono::steady_clock::now() + kEmptyFilePause;
  if (w.WaitFileHandle <= 0) {
    std::this_thread::sleep_until(end);
    return;
  }
  for (;;) {
    // Re-armed before the look, so that a write after the look wakes the wait below.
    if (!filewatch::RearmChangeNotification(w.WaitFileHandle) || HoldsData(w.MonitorFileName))
      break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return;
    if (filewatch::WaitForChange(w.WaitFileHandle, static_cast<int>(left)) == filewatch::kClosed)
      break;
  }
  // A closed or broken notification: the rest of the pause as a plain sleep.
  if (!HoldsData(w.MonitorFileName)) std::this_thread::sleep_until(end);
}

void Message(xdpudp::FileDPworkarea& w, int number, const std::string& first,
             const std::string* second = nullptr) {
  QAVP_SendDPlogMessage(w.pDPAB, number, first.c_str(),
                        second != nullptr ? second->c_str() : nullptr, nullptr, nullptr, w.SEptr);
}

void ChooseFile(xdpudp::FileDPworkarea& w) {
  QAVP_DetermineCurrentMonitorFileName(w.pFSCB, w.pFSCB->ConstructSpecFileList, &w.FileJustCreated);
}

}  // namespace

namespace xdpudp {

void TakeMonitorFileName(FileDPworkarea& w) {
  const char* name = w.pFSCB != nullptr && w.pFSCB->CurrentSpecFileName != nullptr
                         ? w.pFSCB->CurrentSpecFileName
                         : w.SEptr->pSourceString;
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(name != nullptr ? name : "", error);
  full = full.lexically_normal();
  w.MonitorFileName = full.string();
  w.FilePath = full.parent_path().string();
}

bool ProcessFileDeleted(FileDPworkarea& w, int* stop) {
  FILE_ERROR(switch_trace, "***** Monitored file %s no longer exists!\n",
             w.MonitorFileName.c_str());
  *stop = 0;
  FileSpecControlBlock* block = w.pFSCB;
  if (block == nullptr || block->PatternInUse == 0) {
    Message(w, kDeletedMessage, w.MonitorFileName);
    return true;
  }
  w.SavedFileName = w.MonitorFileName;
  bool hadFile = block->CurrentSpecFileName != nullptr;
  if (hadFile) {
    Message(w, kDeletedMessage, w.MonitorFileName);
    ReleaseCurrentSpecFileName(block);
  }
  ChooseFile(w);
  if (block->CurrentSpecFileName == nullptr) {
    if (!hadFile) Message(w, kDeletedMessage, w.SavedFileName);
    FILE_ERROR(switch_trace, "Note: File server thread shutting down\n");
    *stop = 1;
    return true;
  }
  FILE_ERROR(switch_trace, "Found file %s that matches the specified pattern\n",
             block->CurrentSpecFileName);
  TakeMonitorFileName(w);
  if (!hadFile) Message(w, kDeletedMessage, w.SavedFileName);
  Message(w, kSwitchMessage, w.SavedFileName, &w.MonitorFileName);
  BSS1_ReleaseLock(&w.IOptr->EntryLock);
  QAVP_UpdateSourceEntryState(w.SEptr, QAVP_Ready);
  return false;
}

bool CheckFileNameSwitched(FileDPworkarea& w) {
  w.FileNameSwitched = false;
  FileSpecControlBlock* block = w.pFSCB;
  if (block == nullptr || block->PatternInUse == 0) return true;
  time_t now = time(nullptr);
  if (block->NextSpecCheckTime == 0) {
    block->NextSpecCheckTime = now + block->FileSwitchCheckInterval;
    return true;
  }
  if (now < block->NextSpecCheckTime) return true;
  w.SavedFileName = w.MonitorFileName;
  ChooseFile(w);
  if (block->CurrentSpecFileName == nullptr) {
    FILE_ERROR(switch_trace, "Did not find a matching file for <%s>\n", w.SavedFileName.c_str());
    return false;
  }
  TakeMonitorFileName(w);
  if (w.MonitorFileName != w.SavedFileName) {
    FILE_ERROR(switch_trace, "Filename switch occurred from <%s> to <%s>\n",
               w.SavedFileName.c_str(), w.MonitorFileName.c_str());
    w.FileNameSwitched = true;
  }
  block->NextSpecCheckTime = now + block->FileSwitchCheckInterval;
  return true;
}

bool LocateAlternateMatchingFile(FileDPworkarea& w) {
  ChooseFile(w);
  FileSpecControlBlock* block = w.pFSCB;
  if (block->CurrentSpecFileName == nullptr) {
    FILE_ERROR(switch_trace, "Note: File server thread shutting down\n");
    return false;
  }
  TakeMonitorFileName(w);
  FILE_ERROR(switch_trace, "Found file %s that matches the specified pattern\n",
             w.MonitorFileName.c_str());
  if (w.MonitorFileName != w.SavedFileName) {
    Message(w, kSwitchMessage, w.SavedFileName, &w.MonitorFileName);
    w.NewFileCheckSum = QAVP_FormatFileIDcheckSum(w.IOptr, block);
  } else {
    FILE_DETAIL(switch_trace, "Note: using same pattern matched file <%s> as before\n",
                w.MonitorFileName.c_str());
  }
  return true;
}

bool PrepareNewFileForMonitor(FileDPworkarea& w) {
  FileSpecControlBlock* block = w.pFSCB;
  {
    FileHandle file(file::OpenMonitorFile(w.MonitorFileName), &fclose);
    if (!file) return true;  // the next sample's open decides
    w.LastEOFpos = w.LastRecPos = 0;
    // A new file may come in another encoding.
    w.Encoding = GetFileCodePage(file.get(), w.SEptr);
  }
  w.IOptr->srcFileFD = nullptr;
  w.Identity = FileIdentityOf(w.MonitorFileName.c_str());
  if (w.SwitchLogged) {
    FILE_DETAIL(switch_trace,
                "Note: Not logging file switched message, already logged for monitor file <%s>\n",
                w.MonitorFileName.c_str());
  } else if (block->FileCheckSum != 0 || block->PatternInUse == 0 || block->MatchedFileEmpty == 0) {
    FILE_ERROR(switch_trace,
               "File %s switched or re-creation detected. Restarting file monitoring from the "
               "beginning of the file.\n",
               w.MonitorFileName.c_str());
    if (w.IOptr->FileMode == 'T') Message(w, kRecreatedMessage, w.MonitorFileName);
    w.SwitchLogged = true;
  } else {
    FILE_DETAIL(switch_trace,
                "Note: Not logging file switched message, pattern matched file <%s> was "
                "previously empty\n",
                w.MonitorFileName.c_str());
  }
  if (w.NewFileCheckSum == 0) w.NewFileCheckSum = QAVP_FormatFileIDcheckSum(w.IOptr, block);
  if (w.NewFileCheckSum == 0) {
    sched_yield();
    PauseForFirstData(w);
    std::optional<file::FileStatus> status = file::ReadFileStatus(-1, w.MonitorFileName.c_str());
    if (!status || status->size == 0) {
      if (!status)
        FILE_ERROR(switch_trace,
                   "***** Unable to obtain statistics for monitored file %s, errno %d\n",
                   w.MonitorFileName.c_str(), errno);
      else
        FILE_ERROR(switch_trace, "***** Monitored file %s is empty\n", w.MonitorFileName.c_str());
      QAVP_UpdateSourceEntryState(w.SEptr, QAVP_Ready);
      return false;
    }
    w.NewFileCheckSum = QAVP_FormatFileIDcheckSum(w.IOptr, block);
  }
  block->FileCheckSum = w.NewFileCheckSum;
  if (w.IOptr->TailRestart != 0 && UpdateRestartFile(w))
    FILE_DETAIL(switch_trace, "Successfully updated restart file <%s>\n",
                w.RestartFileName.c_str());
  return true;
}

}  // namespace xdpudp
