// The FILE server thread: registration, the wait for the file, online, positioning, and
// the samples of tail and copy mode.
#include "xdpudp/file_server.h"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "file_switches.h"
#include "file_work_area.h"
#include "fileprovider_trace.h"
#include "filewatch.h"
#include "monitor_file_open.h"
#include "qfn/bss1.h"
#include "restart_file.h"
#include "start_message.h"
#include "tail_fingerprint.h"
#include "unmatch_log.h"
#include "xdpudp/anchor.h"
#include "xdpudp/file_identity.h"
#include "xdpudp/file_management_block.h"
#include "xdpudp/file_spec_control.h"
#include "xdpudp/file_xml_feed.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/model.h"
#include "xdpudp/monitor_file_positions.h"
#include "xdpudp/monitor_file_records.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/record_set_rule.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/sample_intervals.h"
#include "xdpudp/source_task.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace xdpudp {
// The change notification on the file's directory (tail mode), opened once it is not open.
void SetupChangeNotification(FileDPworkarea& w);
bool WaitUntilNextSampleTime(FileDPworkarea& w);
}  // namespace xdpudp

namespace {

using xdpudp::FileDPworkarea;

RAS1_EPB server_trace = {"file_server", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr auto kRegistrationPause = std::chrono::seconds(1);
constexpr int kDataRetrySeconds = 30;
constexpr uint16_t kFirstRecord = 0x01;
constexpr uint16_t kLastRecord = 0x10;
constexpr uint16_t kOnlyRecord = 0x11;
constexpr uint16_t kEndOfPass = 0xFF;

bool Stopping(const FileDPworkarea& w) { return w.PEptr->ThreadControl == QAVP_SHUTDOWN_PROCESS; }
bool Tail(const FileDPworkarea& w) { return w.IOptr->FileMode == 'T'; }
// Tail mode resumes at the byte position read last (TailByRecord counts records instead).
bool ReadsByPosition(const FileDPworkarea& w) { return Tail(w) && w.IOptr->TailByRecord == 0; }
bool InHost(const FileDPworkarea& w) {
  return w.pDPAB != nullptr && w.pDPAB->CommonProviderMode != 0;
}

// The code page the readers convert from: none for native reading.
const char* ReadCodePage(const FileDPworkarea& w) {
  return w.Encoding.NativeRead || w.Encoding.CodePage.empty() ? nullptr
                                                              : w.Encoding.CodePage.c_str();
}
int ReadEncodingType(const FileDPworkarea& w) {
  return w.Encoding.NativeRead ? 0 : w.Encoding.EncodingType;
}

// A wait of at most seconds on the task's condition; a signal or a stop ends it.
void TaskWait(FileDPworkarea& w, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!Stopping(w) && std::chrono::steady_clock::now() < end) {
    qth::pthread_mutex_lock(&w.PEptr->TaskMutex);
    int waited = QAV0_ConditionTimedWait(&w.PEptr->TaskCondition, &w.PEptr->TaskMutex, 1);
    qth::pthread_mutex_unlock(&w.PEptr->TaskMutex);
    if (waited == 0) return;
  }
}

void Queue(FileDPworkarea& w, int state) {
  QAVP_UpdateSourceEntryState(w.SEptr, state);
  QAVP_QueueAndWaitDCHstatus(w.pDPAB, w.PEptr, w.SEptr);
}

// The sources that internal routing feeds from this one follow it offline first: the
// offline of a source with a handle takes the routing links of the later tables' sources,
// after which there would be none left to follow. An internal table sends no offline
// request of its own.
void GoOffline(FileDPworkarea& w) {
  auto follow = QAVP_RowHooksTable().CheckRedirectSourceOffline;
  if (w.TEptr->pIRB != nullptr && follow != nullptr) follow(w.pDPAB, w.SEptr, w.TEptr->pIRB);
  if (w.InternalTable) return;
  FILE_DETAIL(server_trace, ">>>>> File server waits for dp_offline notification\n");
  Queue(w, QAVP_Inactive);
}

bool Register(FileDPworkarea& w) {
  for (;;) {
    BSS1_GetLock(&w.SEptr->EntryLock);
    bool waiting = QAVP_CheckSourceState(w.SEptr, QAVP_Pending) != 0 ||
                   QAVP_CheckSourceState(w.SEptr, QAVP_Register) != 0;
    BSS1_ReleaseLock(&w.SEptr->EntryLock);
    if (!waiting || Stopping(w) || w.pDPAB->JobTermination != 0 || w.pDPAB->ShutdownInProgress != 0)
      break;
    FILE_DETAIL(server_trace, "Wait for registration to complete\n");
    std::this_thread::sleep_for(kRegistrationPause);
  }
  return w.pDPAB->JobTermination == 0 && w.pDPAB->ShutdownInProgress == 0 && !Stopping(w) &&
         QAVP_CheckSourceState(w.SEptr, QAVP_Ready) != 0;
}

void DetermineIntervals(FileDPworkarea& w) {
  w.Intervals = xdpudp::DetermineSampleIntervals(w.TEptr->DataType, w.TEptr->TTL);
  if (w.Intervals.ValidationMessage != 0)
    QAVP_DisplayValidationMessage(w.Intervals.ValidationMessage, w.TEptr->TableName);
}

bool VerifyPathText(FileDPworkarea& w) {
  w.pFSCB = w.SEptr->pFSCB;
  if (w.pFSCB == nullptr) return false;
  w.pFSCB->PEptr = w.PEptr;
  if (w.pFSCB->PatternInUse != 0) {
    int interval = xdpudp::DetermineFileSwitchCheckInterval();
    xdpudp::FitSampleToSwitchCheck(w.Intervals, interval);
    w.pFSCB->FileSwitchCheckInterval = interval;
    bool createdBefore = w.FileJustCreated != 0;
    QAVP_DetermineCurrentMonitorFileName(w.pFSCB, w.pFSCB->ConstructSpecFileList,
                                         &w.FileJustCreated);
    if (!createdBefore && w.FileJustCreated != 0)
      FILE_DETAIL(server_trace, "Found pattern-matched file after unsuccessful earlier scan\n");
    if (w.pFSCB->CurrentSpecFileName != nullptr && w.pFSCB->NextSpecCheckTime == 0) {
      time_t now = time(nullptr);
      w.pFSCB->NextSpecCheckTime = now + interval;
      FILE_DETAIL(server_trace, "NowTime %ld, assigning NextSpecCheckTime to %ld\n",
                  static_cast<long>(now), static_cast<long>(w.pFSCB->NextSpecCheckTime));
    }
  }
  if (w.pFSCB->CurrentSpecFileName == nullptr) {
    FILE_ERROR(server_trace, ">>>>> DP file server process ending for <%s> TableName <%s>\n",
               w.SEptr->pSourceString != nullptr ? w.SEptr->pSourceString : "", w.TEptr->TableName);
    return false;
  }
  xdpudp::TakeMonitorFileName(w);
  xdpudp::MarkPartitionedFileName(*w.IOptr, w.pFSCB->CurrentSpecFileName);
  return true;
}

bool EnableOnline(FileDPworkarea& w) {
  if (!w.InternalTable) {
    QAVP_QueueAndWaitDCHstatus(w.pDPAB, w.PEptr, w.SEptr);
    if (QAVP_CheckSourceState(w.SEptr, QAVP_Active) == 0 || Stopping(w)) {
      FILE_ERROR(server_trace, "*** dp_online failed for %s\n", w.MonitorFileName.c_str());
      return false;
    }
  }
  QAVP_UpdateSourceEntryState(w.SEptr, QAVP_Input);
  return true;
}

// Record-set handling of a file opened for monitoring.
void PrepareRecordSets(FileDPworkarea& w) {
  RecordSetInfo* info = w.TEptr->RecordSetInfo;
  if (info == nullptr) return;
  if (info->pDlmRecordString != nullptr) {
    info->DlmRecordStringSize = static_cast<int16_t>(strlen(info->pDlmRecordString));
    int wait = w.Intervals.SampleFrequency * (w.TEptr->DataType == 'E' ? 2 : 1);
    w.RecordSetMaxWait = wait > 5 ? wait - 5 : wait;
    return;
  }
  if (w.SEptr->RecordSetCompareRule != nullptr) return;  // made at an earlier opening
  if (info->pXMLrecordTag != nullptr)
    w.SEptr->RecordSetCompareRule = QAVP_FormatRecordSetRule(w.TEptr, nullptr);
  else if (info->pRecordSetRule != nullptr)
    w.SEptr->RecordSetCompareRule = QAVP_FormatRecordSetRule(w.TEptr, info->pRecordSetRule);
}

// Opens the file, learns its encoding and sets the first sample's positions: the end, the
// top (TailBeginning, a new file) or the start of the last N records (TailByCount).
bool OpenAndPosition(FileDPworkarea& w) {
  IOEntry* io = w.IOptr;
  FILE* file = xdpudp::file::OpenMonitorFile(w.MonitorFileName);
  if (file == nullptr) {
    FILE_ERROR(server_trace, "*** open failed for MonitorFileName %s, errno %d\n",
               w.MonitorFileName.c_str(), errno);
    GoOffline(w);
    return false;
  }
  w.RecCount = 0;
  w.Encoding = xdpudp::GetFileCodePage(file, w.SEptr);
  QAV0_FreeStorage(&w.SEptr->WorkFileRecord);
  w.SEptr->WorkFileRecord = static_cast<char*>(QAV0_GetStorage(io->DataBufferSize));
  PrepareRecordSets(w);
  w.Identity = xdpudp::FileIdentityOf(w.MonitorFileName.c_str());
  const char* codepage = ReadCodePage(w);
  int type = ReadEncodingType(w);
  bool counted = io->TailByRecord != 0 || io->TailByCount != 0 || io->TailBeginning != 0;
  if (counted)
    w.RecCount = xdpudp::CountMonitorFileRecords(file, codepage, type, io->DataBufferSize,
                                                 &w.LastRecPos, [&w] { return Stopping(w); });
  FILE_DETAIL(server_trace, "Found %d record(s) in file %s\n", w.RecCount,
              w.MonitorFileName.c_str());
  int64_t size = w.LastRecPos;
  if (io->TailByCount != 0) {
    w.LastRecPos = 0;
    if (!InHost(w)) std::this_thread::sleep_for(std::chrono::seconds(2));
    int32_t n = io->TailByCountValue;
    int64_t position = 0;
    if (n < w.RecCount) {
      if (xdpudp::GetTailByCountPosition(file, size, type, codepage, n, &position)) {
        w.LastRecPos = position;
        FILE_ERROR(server_trace,
                   "Processing %d previous record(s) in <%s> per TailByCount setting\n", n,
                   w.MonitorFileName.c_str());
      } else {
        FILE_ERROR(server_trace,
                   "*** GetTailByCountPosition call failed for <%s>, setting File Pointer to end "
                   "of file\n",
                   w.MonitorFileName.c_str());
        w.LastRecPos = size;
      }
    }
  }
  if (io->TailBeginning != 0) {
    w.LastRecPos = 0;
    if (!InHost(w)) std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  if (w.FileJustCreated != 0) {
    FILE_DETAIL(server_trace,
                "Setting File pointer to beginning of file per FileJustCreated flag\n");
    if (Tail(w) && w.pFSCB->PatternInUse != 0)
      QAVP_SendDPlogMessage(w.pDPAB, 70, w.MonitorFileName.c_str(), nullptr, nullptr, nullptr,
                            w.SEptr);
    w.LastEOFpos = w.LastRecPos = 0;
    w.PrevRecCount = 0;
  } else {
    if (!counted) {
      fseeko(file, 0, SEEK_END);
      w.LastRecPos = ftello(file);
    }
    w.LastEOFpos = w.LastRecPos;
    w.PrevRecCount = w.RecCount;
  }
  if (ReadsByPosition(w)) w.LastRead = xdpudp::TakeTailFingerprint(fileno(file), w.LastRecPos);
  fclose(file);
  io->srcFileFD = nullptr;
  return true;
}

// Hands the source's row to the link; a row the collector does not take is offered again
// every 30 s, waited on the task's condition (so a stop ends it) without the I/O lock.
// False when a stop came.
bool SendRow(FileDPworkarea& w) {
  Queue(w, QAVP_Output);
  if (Stopping(w)) return false;
  if (QAVP_CheckSourceState(w.SEptr, QAVP_Active) != 0) {
    QAVP_UpdateSourceEntryState(w.SEptr, QAVP_Input);
    return true;
  }
  FILE_ERROR(server_trace, "*** dp_data failed for %s\n", w.MonitorFileName.c_str());
  BSS1_ReleaseLock(&w.IOptr->EntryLock);
  while (!Stopping(w) && QAVP_CheckSourceState(w.SEptr, QAVP_Active) == 0) {
    QAVP_UpdateSourceEntryState(w.SEptr, QAVP_Ready);
    int retrySeconds = w.pDPAB->FileRowRetrySeconds;
    TaskWait(w, retrySeconds > 0 ? retrySeconds : kDataRetrySeconds);
    if (Stopping(w)) break;
    QAVP_QueueAndWaitDCHstatus(w.pDPAB, w.PEptr, w.SEptr);
  }
  BSS1_GetLock(&w.IOptr->EntryLock);
  if (Stopping(w)) return false;
  QAVP_UpdateSourceEntryState(w.SEptr, QAVP_Input);
  QAVP_SendDPlogMessage(w.pDPAB, 55, w.MonitorFileName.c_str(), nullptr, nullptr, nullptr, w.SEptr);
  return true;
}

// A summarised source's row stays in its interval (the row step added it there) until the
// interval has ended; in force mode the scheduler alone ends intervals.
bool SummaryRowDue(const FileDPworkarea& w) {
  if (w.SEptr->SMB == nullptr) return true;
  auto due = QAVP_RowHooksTable().SummaryRowDue;
  return due != nullptr && due(w.SEptr) != 0;
}

// The end of a copy pass: a row without attribute values, which the host sees as count 0.
void SendEndOfPass(FileDPworkarea& w) {
  if (w.InternalTable || w.SEptr->SampleSetControl == kEndOfPass) return;
  w.SEptr->SampleSetControl = kEndOfPass;
  BSS1_GetLock(&w.SEptr->SourceAttrLock);
  for (AttributeEntry* a = w.SEptr->pATR; a != nullptr; a = a->pNext) a->ActualAttrValueSize = 0;
  BSS1_ReleaseLock(&w.SEptr->SourceAttrLock);
  if (SummaryRowDue(w)) SendRow(w);
}

char* ReadRecord(FileDPworkarea& w) {
  char* data = QAVP_BufferData(w.BHptr);
  char* record = w.Encoding.NativeRead
                     ? QAVP_ReadMonitorFileDataRecord(w.SEptr, data, &w.RecCount,
                                                      &w.IgnoreTrailingData, w.RecordSetMaxWait)
                     : QAVP_ReadMonitorFileUnicodeRecord(w.SEptr, data, &w.RecCount,
                                                         &w.IgnoreTrailingData, w.RecordSetMaxWait,
                                                         ReadCodePage(w), ReadEncodingType(w));
  return Stopping(w) ? nullptr : record;
}

// A line read up to the end of the file without its line end, in tail mode: its writer may
// be writing it still (a reader can see a write in part), and taken now it would come as
// two rows. It is left for the next sample, which takes it whole once the file grew, or as
// it is (takeUnfinished) when the file has not changed since. Record sets end at the end
// of the file by their own rules.
bool LeaveUnfinishedLine(FileDPworkarea& w, FILE* file, bool takeUnfinished) {
  w.UnfinishedLineLeft =
      !takeUnfinished && ReadsByPosition(w) && w.TEptr->RecordSetInfo == nullptr && feof(file) != 0;
  return w.UnfinishedLineLeft;
}

// The row step of the row path, which stands above the file server's link set.
int MoveRecordToRow(FileDPworkarea& w) {
  auto move = QAVP_RowHooksTable().MoveDataFromBufferToAttr;
  if (move == nullptr) {
    FILE_ERROR(server_trace, "*** the row path is not available; record of %s dropped\n",
               w.MonitorFileName.c_str());
    return 0;
  }
  return move(w.pDPAB, w.IOptr, w.BHptr);
}

// kGone: the file went and the source goes offline before monitoring starts again.
enum class SampleEnd { kNext, kLeave, kRestart, kGone };

// The open of a sample failed; the EntryLock is held and is released here.
SampleEnd FileGone(FileDPworkarea& w) {
  int stop = 0;
  bool offline = xdpudp::ProcessFileDeleted(w, &stop);
  if (stop != 0) {
    BSS1_ReleaseLock(&w.IOptr->EntryLock);
    return SampleEnd::kLeave;
  }
  if (!offline) return SampleEnd::kRestart;  // another matching file took over
  // What comes back under the name is a new file (a rotation creates it at once and its
  // writer may fill it before the wait below looks): it is read from its top, not from
  // wherever its end is by then.
  w.FileJustCreated = 1;
  BSS1_ReleaseLock(&w.IOptr->EntryLock);
  return SampleEnd::kGone;
}

// After a sample's wait: a file whose identity changed or whose pattern chose another one
// is read again from its top; a pattern's file found empty gives way to another match.
SampleEnd FollowFileChanges(FileDPworkarea& w) {
  IOEntry* io = w.IOptr;
  FileSpecControlBlock* block = w.pFSCB;
  if (!xdpudp::CheckFileNameSwitched(w) || Stopping(w)) return SampleEnd::kLeave;
  w.NewFileCheckSum = QAVP_FormatFileIDcheckSum(io, block);
  xdpudp::FileIdentity now = xdpudp::FileIdentityOf(w.MonitorFileName.c_str());
  bool changed = xdpudp::IsNewMonitorFile(block->FileCheckSum, w.NewFileCheckSum, w.Identity, now);
  if (!changed && !w.FileNameSwitched) {
    w.FileJustCreated = 0;
    return Stopping(w) ? SampleEnd::kLeave : SampleEnd::kNext;
  }
  if (w.NewFileCheckSum == 0 && block->PatternInUse != 0 && block->MatchedFileEmpty != 0 &&
      (block->CompareByLastUpdate != 0 || block->CompareByCreationTime != 0 ||
       block->CompareBySize != 0)) {
    w.SavedFileName = w.MonitorFileName;
    FILE_DETAIL(server_trace, "Note: pattern matched file <%s> is empty\n",
                w.MonitorFileName.c_str());
    xdpudp::ReleaseCurrentSpecFileName(block);
    if (!xdpudp::LocateAlternateMatchingFile(w)) return SampleEnd::kLeave;
  } else if (!w.FileNameSwitched) {
    bool sameFile = now.known && w.Identity.known && now.device == w.Identity.device &&
                    now.inode == w.Identity.inode;
    std::error_code error;
    auto size = std::filesystem::file_size(w.MonitorFileName, error);
    if (sameFile && !error && static_cast<int64_t>(size) < w.LastEOFpos) {
      block->FileCheckSum = w.NewFileCheckSum;
      return SampleEnd::kNext;  // truncated in place: the next sample starts from the top
    }
  }
  FILE_DETAIL(server_trace,
              ">>>>> File switched or re-created or copied, NewFileCheckSum %d OldFileCheckSum %d, "
              "restart file monitoring from beginning\n",
              w.NewFileCheckSum, block->FileCheckSum);
  w.FileJustCreated = 1;
  w.PrevRecCount = 0;
  if (!xdpudp::PrepareNewFileForMonitor(w)) return SampleEnd::kRestart;
  return Stopping(w) ? SampleEnd::kLeave : SampleEnd::kNext;
}

// Reads and delivers the new records of the open file. False when a stop came.
bool Deliver(FileDPworkarea& w, bool takeUnfinished) {
  IOEntry* io = w.IOptr;
  FILE* file = io->srcFileFD;
  w.UnfinishedLineLeft = false;
  w.BHptr = QAVP_GetNextFreeBuffer(io);
  if (w.BHptr == nullptr) return true;
  if (RecordSetCompareRule* rule = w.SEptr->RecordSetCompareRule) {
    rule->EndOfFile = 0;
    if (!Tail(w)) rule->SavedRec = nullptr;
  }
  char* record = nullptr;
  while ((record = ReadRecord(w)) != nullptr) {
    if (*record != '\0' && LeaveUnfinishedLine(w, file, takeUnfinished)) return true;
    w.NextRecPos = ftello(file);
    if (*record != '\0') break;
    w.LastRecPos = w.NextRecPos;
  }
  if (record == nullptr) return !Stopping(w);
  bool going = true;
  for (;;) {
    ++w.RecProcessed;
    w.BHptr->DataLength = static_cast<int32_t>(strlen(record));
    w.BHptr->BuffState = QAVP_BUFF_VALID_DATA;
    if (!Tail(w)) {
      w.SEptr->SampleSetControl = !w.MultipleRecords             ? kOnlyRecord
                                  : w.RecCount == 1              ? kFirstRecord
                                  : w.NextRecPos == w.CurrEOFpos ? kLastRecord
                                                                 : 0;
    }
    if (w.Intervals.RowPauseIncrement > 0 && w.RecCount % w.Intervals.RowPauseIncrement == 0) {
      FILE_DETAIL(server_trace, ">>>>> %d row pause\n", w.RecCount);
      sched_yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The row step may change the buffer: what goes to the unmatch log is copied first.
    std::string unmatched;
    if (w.UnmatchLog.UnmatchLogActive) unmatched.assign(record, w.BHptr->DataLength);
    int passed = MoveRecordToRow(w);
    if (passed == 0 && w.UnmatchLog.UnmatchLogActive)
      xdpudp::WriteBufferToUnmatchLog(w.UnmatchLog, unmatched.c_str(), unmatched.size());
    if (passed != 0 && !w.InternalTable && SummaryRowDue(w) && !SendRow(w)) {
      going = false;
      break;
    }
    if (io->TailByRecord != 0 && w.RecProcessed >= w.RecToProcess) break;
    w.BHptr->BuffState = QAVP_BUFF_ALLOCATED;
    record = ReadRecord(w);
    if (record == nullptr) break;
    if (*record != '\0' && LeaveUnfinishedLine(w, file, takeUnfinished)) break;
    w.NextRecPos = ftello(file);
    if ((io->TailBeginning != 0 || w.RestartedFromTop) && w.RecCount % 10 == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(750));
    if (*record == '\0') break;
  }
  w.LastRecPos = w.NextRecPos;
  w.RestartedFromTop = false;
  if (going && !Tail(w)) SendEndOfPass(w);
  return going;
}

// A file that grew may still have been rewritten since the last sample: emptied and written
// again past the old end (a copytruncate rotation with a busy writer), or written over.
// Resuming at the old position would lose the new lines before it and tear the one across it.
bool Rewritten(const FileDPworkarea& w, FILE* file) {
  return ReadsByPosition(w) &&
         !xdpudp::TailFingerprintHolds(w.LastRead, fileno(file), w.LastRecPos);
}

// The identity the wait after this sample compares with: the first line there is now. One
// taken while the file was empty would have the content read here read again from the top.
void TakeFileCheckSum(FileDPworkarea& w) {
  FILE* open = w.IOptr->srcFileFD;  // the check sum's own open replaces it for a while
  w.pFSCB->FileCheckSum = QAVP_FormatFileIDcheckSum(w.IOptr, w.pFSCB);
  w.IOptr->srcFileFD = open;
}

// The file shrank or was rewritten: it is read again from its top.
void RestartFromTop(FileDPworkarea& w, FILE* file) {
  w.FileJustCreated = 1;
  w.LastEOFpos = w.LastRecPos = 0;
  FILE_ERROR(server_trace,
             "File %s switched or re-creation detected. Restarting file monitoring from the "
             "beginning of the file.\n",
             w.MonitorFileName.c_str());
  QAVP_SendDPlogMessage(w.pDPAB, 75, w.MonitorFileName.c_str(), nullptr, nullptr, nullptr, w.SEptr);
  w.SwitchLogged = true;
  w.PrevRecCount = 0;
  TakeFileCheckSum(w);
  fseeko(file, 0, SEEK_SET);
}

// One sample of the open file: what is new since the last one.
SampleEnd Sample(FileDPworkarea& w) {
  IOEntry* io = w.IOptr;
  BSS1_GetLock(&io->EntryLock);
  w.SwitchLogged = false;
  io->srcFileFD = xdpudp::file::OpenMonitorFile(w.MonitorFileName);
  if (io->srcFileFD == nullptr) return FileGone(w);
  FILE* file = io->srcFileFD;
  const char* codepage = ReadCodePage(w);
  int type = ReadEncodingType(w);
  bool fresh = true;
  bool takeUnfinished = false;
  if (Tail(w)) {
    if (io->TailByRecord != 0) {
      w.CurrRecCount = xdpudp::CountMonitorFileRecords(file, codepage, type, io->DataBufferSize,
                                                       &w.CurrEOFpos, [&w] { return Stopping(w); });
      w.RecProcessed = 0;
      w.RecToProcess = w.CurrRecCount;
    } else {
      fseeko(file, 0, SEEK_END);
      w.CurrEOFpos = ftello(file);
      if (w.FirstSample) {
        w.FirstSample = false;
        if (io->TailRestart != 0) xdpudp::DoFileTailRestart(w);
      }
    }
    bool same =
        io->TailByRecord != 0 ? w.PrevRecCount == w.CurrRecCount : w.CurrEOFpos == w.LastEOFpos;
    bool shrank =
        io->TailByRecord != 0 ? w.CurrRecCount < w.PrevRecCount : w.CurrEOFpos < w.LastEOFpos;
    if (same && w.UnfinishedLineLeft) {
      takeUnfinished = true;
      fseeko(file, w.LastRecPos, SEEK_SET);
    } else if (same) {
      fresh = false;
    } else if (shrank || Rewritten(w, file)) {
      RestartFromTop(w, file);
    } else {
      w.LastEOFpos = w.CurrEOFpos;
      fseeko(file, w.LastRecPos, SEEK_SET);
    }
    if (!same && io->TailRestart != 0) xdpudp::UpdateRestartFile(w);
  } else {
    w.CurrEOFpos = 0;
    fseeko(file, 0, SEEK_SET);
    w.MultipleRecords =
        xdpudp::SkipMonitorFileRecords(file, codepage, type, io->DataBufferSize, 2) > 1;
    fseeko(file, 0, SEEK_END);
    w.CurrEOFpos = ftello(file);
    fseeko(file, 0, SEEK_SET);
    w.SEptr->SampleSetControl = 0;
  }
  bool going = true;
  if (fresh) {
    w.RecCount = 0;
    if (io->TailByRecord != 0) {
      fseeko(file, 0, SEEK_SET);
      int32_t skipped = xdpudp::SkipMonitorFileRecords(
          file, codepage, type, io->DataBufferSize, w.PrevRecCount, [&w] { return Stopping(w); });
      FILE_DETAIL(server_trace, "File positioned to record %d of %d\n", skipped, w.CurrRecCount);
      w.PrevRecCount = w.CurrRecCount;
      w.RecToProcess -= skipped;
      w.RecCount = 0;
    }
    going = Deliver(w, takeUnfinished);
    if (ReadsByPosition(w) && io->srcFileFD != nullptr)
      w.LastRead = xdpudp::TakeTailFingerprint(fileno(io->srcFileFD), w.LastRecPos);
  }
  if (io->srcFileFD != nullptr) fclose(io->srcFileFD);
  io->srcFileFD = nullptr;
  BSS1_ReleaseLock(&io->EntryLock);
  if (w.BHptr != nullptr) {
    w.BHptr->DataLength = 0;
    w.BHptr->BuffState = QAVP_BUFF_NOT_IN_USE;
    w.BHptr = nullptr;
  }
  if (!going || !xdpudp::WaitUntilNextSampleTime(w) || Stopping(w)) return SampleEnd::kLeave;
  return FollowFileChanges(w);
}

void Terminate(FileDPworkarea& w) {
  IOEntry* io = w.IOptr;
  xdpudp::shutdownUnmatchLog(w.UnmatchLog);
  io->srcFileFD = nullptr;
  if (w.WaitFileHandle > 0) {
    if (w.SEptr->WaitFileHandle == w.WaitFileHandle)
      filewatch::CloseChangeNotification(w.WaitFileHandle);
    w.WaitFileHandle = -1;
  }
  w.SEptr->WaitFileHandle = -1;
  if (w.pFSCB != nullptr && w.pFSCB->FileCheckSum != 0)
    QAVP_SendDPlogMessage(w.pDPAB, 17, w.MonitorFileName.c_str(), w.TEptr->TableName, nullptr,
                          nullptr, w.SEptr);
  FILE_ERROR(server_trace, "Releasing TerminationLock for PEptr @%p\n",
             static_cast<void*>(w.PEptr));
  BSS1_ReleaseLock(&w.PEptr->TerminationLock);
}

void StartUnmatchLog(FileDPworkarea& w) {
  const char* path = w.SEptr->pUnmatchLog;
  if (path == nullptr || *path == '\0') return;
  FILE_ERROR(server_trace, "Prepairing for initialization of unmatch log %s...\n", path);
  xdpudp::initializeUnmatchLog(w.UnmatchLog, path);
}

void Monitor(FileDPworkarea& w) {
  for (;;) {
    if (xdpudp::WaitFileReadyForMonitor(w.IOptr, &w.FileJustCreated) == 0) {
      FILE_ERROR(server_trace, "*** File %s -- initial monitoring setup failed\n",
                 w.MonitorFileName.c_str());
      return;
    }
    xdpudp::TakeMonitorFileName(w);
    w.pFSCB->FileCheckSum = QAVP_FormatFileIDcheckSum(w.IOptr, w.pFSCB);
    xdpudp::OutputFileStartLogMessage(w);
    if (!EnableOnline(w)) return;
    if (!OpenAndPosition(w)) continue;
    // Armed before the first sample: a line appended after that sample's last read is a
    // change the first wait sees, not one left to the timed sample.
    xdpudp::SetupChangeNotification(w);
    SampleEnd end = SampleEnd::kNext;
    while (end == SampleEnd::kNext) end = Sample(w);
    if (end == SampleEnd::kLeave) {
      GoOffline(w);
      return;
    }
    if (end == SampleEnd::kGone) GoOffline(w);
    if (Stopping(w)) return;
  }
}

}  // namespace

namespace xdpudp {

void FileServer(ProcessEntry* entry) {
  SourceEntry* source = entry != nullptr ? static_cast<SourceEntry*>(entry->TaskParm) : nullptr;
  if (entry == nullptr || source == nullptr || source->pIOEntry == nullptr ||
      source->pOwnTable == nullptr) {
    // A server without its source ends alone; the process goes on.
    FILE_ERROR(server_trace,
               "*** Logic error. file server process parm is incomplete (@%p).  Exiting...\n",
               static_cast<void*>(entry));
    if (entry != nullptr) QAVP_ReleaseProcessResources(entry->pDPAB, entry);
    return;
  }
  FileDPworkarea w;
  w.PEptr = entry;
  w.pDPAB = entry->pDPAB;
  w.SEptr = source;
  w.TEptr = source->pOwnTable;
  w.ApplEptr = w.TEptr->pAE;
  w.IOptr = source->pIOEntry;
  w.InternalTable = w.TEptr->TableName[0] == '~';
  entry->ThreadID = static_cast<uint32_t>(gettid());
  BSS1_GetLock(&entry->TerminationLock);
  xdpudp::CountFileThread(w.pDPAB, 1);
  xdpudp::StartFileXMLfeed(source);
  if (Register(w)) {
    DetermineIntervals(w);
    if (VerifyPathText(w)) {
      StartUnmatchLog(w);
      Monitor(w);
    }
  }
  xdpudp::CountFileThread(w.pDPAB, -1);
  xdpudp::EndFileXMLfeed(source);
  Terminate(w);
  FILE_ERROR(server_trace, ">>>>> DP file server process ended. Thread: %X\n",
             static_cast<unsigned>(gettid()));
  QAVP_EndSourceTask(source, entry);
}

}  // namespace xdpudp
