// The script server thread (see script_server.h).
#include "xdpudp/script_server.h"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "fileprovider_trace.h"
#include "script_settings.h"
#include "xdpudp/anchor.h"
#include "xdpudp/file_xml_feed.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/record_set_rule.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/script_launch.h"
#include "xdpudp/script_output_rows.h"
#include "xdpudp/script_readiness.h"
#include "xdpudp/source_task.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace xdpudp {
namespace {

RAS1_EPB server_trace = {"script_server", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kDefaultInterval = 60;
constexpr int kDemandSetupSteps = 10;
constexpr int kDefaultReportExpiration = 15;
constexpr int kExpiredDemandsToConvert = 4;
constexpr int kRunOnceStepSeconds = 3;
constexpr int kDataRetrySeconds = 1;

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// What one server thread works with.
struct ScriptWork {
  ProcessEntry* task = nullptr;
  DP_Anchor* anchor = nullptr;
  SourceEntry* source = nullptr;
  TableEntry* table = nullptr;
  IOEntry* io = nullptr;
  ScriptMonitorEntry* script = nullptr;
  ScriptManagementBlock* block = nullptr;
  bool invisible = false;
  bool startLogged = false;
  bool converted = false;  // demand-driven became interval-driven
  std::string typeText;
  std::string intervalText;
};

bool Stopping(const ScriptWork& w) { return w.task->ThreadControl == QAVP_SHUTDOWN_PROCESS; }
bool Ending(const ScriptWork& w) {
  return Stopping(w) || w.anchor->JobTermination != 0 || w.anchor->ShutdownInProgress != 0;
}
bool DemandDriven(const ScriptWork& w) {
  return w.source->SampleInterval < 1 && w.source->demandReportOption != 0;
}

void Queue(ScriptWork& w) { QAVP_QueueAndWaitDCHstatus(w.anchor, w.task, w.source); }

// A wait of up to seconds on one of the script entry's pairs, in one-second slices: a stop
// signals the pair, and a slice ends a wait whose signal came before it began.
template <typename Done>
void PairWait(ScriptWork& w, qth::pthread_mutex_t* mutex, qth::pthread_cond_t* condition,
              Done done) {
  while (!Ending(w) && !done()) {
    qth::pthread_mutex_lock(mutex);
    QAV0_ConditionTimedWait(condition, mutex, 1);
    qth::pthread_mutex_unlock(mutex);
  }
}

// The interval wait: SampleInterval less the last run's length, measured afresh each
// slice so that a changed interval takes effect at once.
void IntervalWait(ScriptWork& w, int elapsed) {
  auto start = std::chrono::steady_clock::now();
  PairWait(w, &w.script->IntervalWaitMutex, &w.script->IntervalWaitCondition, [&] {
    auto waited = std::chrono::steady_clock::now() - start;
    return waited >= std::chrono::seconds(std::max(0, w.source->SampleInterval - elapsed));
  });
}

// The demand wait: until a demand request has arrived (its time set) or a stop.
void DemandWait(ScriptWork& w) {
  PairWait(w, &w.script->ActionWaitSignalMutex, &w.script->ActionWaitSignalCondition,
           [&] { return w.script->DemandRequestTime != 0 || !DemandDriven(w); });
}

void SleepSeconds(ScriptWork& w, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!Ending(w) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

bool Register(ScriptWork& w) {
  for (;;) {
    BSS1_GetLock(&w.source->EntryLock);
    bool waiting = QAVP_CheckSourceState(w.source, QAVP_Register) != 0 ||
                   QAVP_CheckSourceState(w.source, QAVP_Pending) != 0;
    BSS1_ReleaseLock(&w.source->EntryLock);
    if (!waiting || Stopping(w) || w.anchor->JobTermination != 0) break;
    FILE_DETAIL(server_trace, "Wait for registration to complete\n");
    SleepSeconds(w, 1);
  }
  return w.anchor->JobTermination == 0 && !Stopping(w) &&
         QAVP_CheckSourceState(w.source, QAVP_Ready) != 0;
}

void StartMessage(ScriptWork& w) {
  const char type = w.table->DataType;
  const char* kind = type == 'E'   ? ", Type EVENT"
                     : type == 'P' ? ", Type POLL"
                     : type == 'K' ? ", Type KEY"
                                   : ", Type SAMPLE";
  w.typeText = std::string(w.table->TableName) + kind;
  w.intervalText = std::to_string(w.source->SampleInterval);
  QAVP_SendDPlogMessage(w.anchor, 133, Text(w.source->pSourceString),
                        Text(w.source->pSourceNodeName), w.typeText.c_str(), w.intervalText.c_str(),
                        w.source);
}

void PrepareRecordSets(ScriptWork& w) {
  RecordSetInfo* info = w.table->RecordSetInfo;
  if (info == nullptr) return;
  if (info->pDlmRecordString != nullptr) {
    info->DlmRecordStringSize = static_cast<int16_t>(strlen(info->pDlmRecordString));
  } else if (w.source->RecordSetCompareRule == nullptr) {
    if (info->pRecordSetRule != nullptr)
      w.source->RecordSetCompareRule = QAVP_FormatRecordSetRule(w.table, info->pRecordSetRule);
    else if (info->pXMLrecordTag != nullptr)
      w.source->RecordSetCompareRule = QAVP_FormatRecordSetRule(w.table, nullptr);
  }
}

void ToInterval(ScriptWork& w) {
  w.source->SampleInterval = kDefaultInterval;
  w.source->demandReportOption = 0;
}

// Demand-driven sources ask the collector for demand requests; without its answer in 10
// s (or for an invisible table) they are collected every 60 s instead.
void SetUpDemand(ScriptWork& w) {
  if (w.source->SampleInterval >= 1) {
    w.source->demandReportOption = 0;
    return;
  }
  if (w.invisible) {
    FILE_ERROR(server_trace,
               "Warning: Demand-driven data collection not supported for invisible tables, setting "
               "default "
               "interval %d seconds for table <%s>\n",
               kDefaultInterval, w.table->TableName);
    ToInterval(w);
    return;
  }
  w.source->demandReportOption = 1;
  int saved = w.source->SourceState;
  sched_yield();
  SleepSeconds(w, 1);
  QAVP_UpdateSourceEntryState(w.source, QAVP_DemandReport);
  Queue(w);
  int step = 0;
  for (; step < kDemandSetupSteps && QAVP_CheckSourceState(w.source, QAVP_DemandReport) != 0 &&
         !Ending(w);
       ++step)
    SleepSeconds(w, 1);
  if (step == kDemandSetupSteps) {
    FILE_ERROR(server_trace,
               "Warning: Demand-driven setup failed, assigning default interval %d seconds for "
               "table <%s>\n",
               kDefaultInterval, w.table->TableName);
    ToInterval(w);
    w.converted = true;
  } else if (w.script->ReportRequestExpiration == 0) {
    w.script->ReportRequestExpiration = kDefaultReportExpiration;
  }
  QAVP_UpdateSourceEntryState(w.source, saved);
}

// A row of the script's output through the row step and, for a visible table, to the
// collector; a row the collector refuses is offered again through the online sequence.
ScriptRowResult DeliverRow(ScriptWork& w, std::string_view row) {
  BufferHeader* buffer = QAVP_GetNextFreeBuffer(w.io);
  if (buffer == nullptr) {
    QAVP_UpdateSourceEntryState(w.source, QAVP_Input);
    return ScriptRowResult::kNotSent;
  }
  int32_t capacity = w.io->DataBufferSize;
  int32_t length = static_cast<int32_t>(row.size());
  if (length >= capacity) {
    FILE_DETAIL(
        server_trace,
        "Note: reducing LogicalRecSize from %d to %d to fit within BufferHeader size limit\n",
        length, capacity - 1);
    length = capacity - 1;
  }
  char* data = QAVP_BufferData(buffer);
  memcpy(data, row.data(), static_cast<size_t>(length));
  data[length] = '\0';
  buffer->DataLength = length;
  buffer->BuffState = QAVP_BUFF_VALID_DATA;
  auto move = QAVP_RowHooksTable().MoveDataFromBufferToAttr;
  int passed = move != nullptr ? move(w.anchor, w.io, buffer) : 0;
  buffer->DataLength = 0;
  buffer->BuffState = QAVP_BUFF_NOT_IN_USE;
  auto due = QAVP_RowHooksTable().SummaryRowDue;
  bool waitsForSummary = w.source->SMB != nullptr && due != nullptr && due(w.source) == 0;
  if (passed == 0 || waitsForSummary) {
    QAVP_UpdateSourceEntryState(w.source, QAVP_Input);
    return ScriptRowResult::kNotSent;
  }
  if (w.invisible) return ScriptRowResult::kNotSent;
  QAVP_UpdateSourceEntryState(w.source, QAVP_Output);
  Queue(w);
  if (QAVP_CheckSourceState(w.source, QAVP_Active) != 0) {
    QAVP_UpdateSourceEntryState(w.source, QAVP_Input);
    return ScriptRowResult::kSent;
  }
  FILE_ERROR(server_trace, "***** dp_data failed for <%s> SourceState %d\n",
             Text(w.source->pSourceString), static_cast<int>(w.source->SourceState));
  while (QAVP_CheckSourceState(w.source, QAVP_Active) == 0 && !Stopping(w) &&
         w.anchor->JobTermination == 0) {
    QAVP_UpdateSourceEntryState(w.source, QAVP_Ready);
    Queue(w);
    if (QAVP_CheckSourceState(w.source, QAVP_Active) == 0) SleepSeconds(w, kDataRetrySeconds);
  }
  QAVP_UpdateSourceEntryState(w.source, QAVP_Input);
  return Stopping(w) ? ScriptRowResult::kStop : ScriptRowResult::kSent;
}

// After a demand-driven run: the request is answered, and old requests count towards the
// switch to interval collection.
void AnswerDemand(ScriptWork& w) {
  // Taken in one step: a request that comes meanwhile is the next run's.
  time_t requested = w.script->DemandRequestTime.Exchange(0);
  time_t elapsed = requested > 0 ? time(nullptr) - requested : 0;
  if (elapsed >= w.script->ReportRequestExpiration &&
      ++w.script->ExpiredDemandReportCount >= kExpiredDemandsToConvert && !w.converted) {
    FILE_ERROR(
        server_trace,
        "Note: Converting table <%s> source <%s> to interval-driven data collection with 60 second "
        "sampling interval\n",
        w.table->TableName, Text(w.source->pSourceString));
    w.source->SampleInterval = kDefaultInterval;
    w.converted = true;
  }
  int saved = w.source->SourceState;
  QAVP_UpdateSourceEntryState(w.source, QAVP_ReportReply);
  Queue(w);
  QAVP_UpdateSourceEntryState(w.source, saved);
  if (w.script->RunOnce == 0 && w.converted) {
    w.source->demandReportOption = 0;
    QAVP_UpdateSourceEntryState(w.source, QAVP_DemandReport);
    Queue(w);
    QAVP_UpdateSourceEntryState(w.source, saved);
  }
}

// Keeps a RunOnce source online for its table's time to live.
void StayOnline(ScriptWork& w) {
  FILE_ERROR(
      server_trace,
      "Note: Stopping further executions of script <%s> table <%s> due to RunOnce=YES parameter\n",
      Text(w.source->pSourceString), w.table->TableName);
  for (int slept = 0; slept < w.table->TTL && !Ending(w); slept += kRunOnceStepSeconds)
    SleepSeconds(w, std::min(kRunOnceStepSeconds, w.table->TTL - slept));
}

// The runs, until a stop, RunOnce, the time-out limit or a script that is gone for good.
void RunLoop(ScriptWork& w) {
  ScriptOutputTarget rows;
  rows.source = w.source;
  rows.io = w.io;
  rows.script = w.script;
  rows.deliver = [&w](std::string_view row) { return DeliverRow(w, row); };
  bool first = true;
  int elapsed = 0;
  while (!Stopping(w)) {
    if (!first) {
      if (DemandDriven(w))
        DemandWait(w);
      else
        IntervalWait(w, elapsed);
    }
    first = false;
    if (Stopping(w)) return;
    if (w.table->InternalInput != 0) {
      FILE_ERROR(server_trace,
                 "Note: Skipping script data collection for Internal Input table <%s>\n",
                 w.table->TableName);
      continue;
    }
    if (access(Text(w.source->pSourceString), F_OK) != 0) {
      FILE_ERROR(
          server_trace,
          "*** Script file <%s> table <%s> not accessible, waiting for script availability...\n",
          Text(w.source->pSourceString), w.table->TableName);
      if (WaitScriptReadyForMonitor(w.io) == 0) {
        FILE_ERROR(server_trace, "*** Script file <%s> table <%s> monitoring setup failed\n",
                   Text(w.source->pSourceString), w.table->TableName);
        return;
      }
      if (Stopping(w)) return;
      FILE_ERROR(server_trace,
                 "Successfully located script file <%s> table <%s>, monitoring restarted\n",
                 Text(w.source->pSourceString), w.table->TableName);
      QAVP_SendDPlogMessage(w.anchor, 133, Text(w.source->pSourceString),
                            Text(w.source->pSourceNodeName), w.typeText.c_str(),
                            w.intervalText.c_str(), w.source);
    }
    if (QAVP_LaunchScript(w.anchor, w.task, w.source, rows) == 0)
      FILE_DETAIL(server_trace, "Script <%s> could not be run\n", Text(w.source->pSourceString));
    if (Stopping(w)) return;
    if (TimeoutLimitReached(w.block->MaxScriptTimeouts, w.script->TimeoutCount)) {
      FILE_ERROR(server_trace,
                 "Script <%s> exceeded its maximum timeouts of %d.  Script monitoring ended for "
                 "table <%s>\n",
                 Text(w.source->pSourceString), w.block->MaxScriptTimeouts, w.table->TableName);
      std::string limit = std::to_string(w.block->MaxScriptTimeouts);
      QAVP_SendDPlogMessage(w.anchor, 137, Text(w.source->pSourceString), limit.c_str(), nullptr,
                            nullptr, w.source);
      w.source->ScriptStopped = 1;
      w.task->ThreadControl = QAVP_SHUTDOWN_PROCESS;
      return;
    }
    if (w.source->demandReportOption != 0) {
      AnswerDemand(w);
      elapsed = 0;
    } else {
      elapsed = ElapsedRunSeconds(w.script->ScriptStartTime, w.script->ScriptStopTime,
                                  w.source->SampleInterval);
    }
    if (w.script->RunOnce != 0) {
      StayOnline(w);
      return;
    }
  }
}

void GoOffline(ScriptWork& w) {
  if (!w.invisible) {
    QAVP_UpdateSourceEntryState(w.source, QAVP_Inactive);
    Queue(w);
  }
  auto follow = QAVP_RowHooksTable().CheckRedirectSourceOffline;
  if (w.table->pIRB != nullptr && follow != nullptr) follow(w.anchor, w.source, w.table->pIRB);
}

// From the script's readiness to the offline request; false when the source never went
// online (no offline is sent then).
bool Serve(ScriptWork& w) {
  if (WaitScriptReadyForMonitor(w.io) == 0) {
    FILE_ERROR(server_trace, "*** Script file <%s> table <%s> initial monitoring setup failed\n",
               Text(w.source->pSourceString), w.table->TableName);
    return false;
  }
  FILE_ERROR(server_trace, "Successfully located script file <%s> table <%s>\n",
             Text(w.source->pSourceString), w.table->TableName);
  if (!w.invisible) {
    Queue(w);
    if (Stopping(w)) return false;
    if (QAVP_CheckSourceState(w.source, QAVP_Active) == 0) {
      FILE_ERROR(server_trace, "*** dp_online failed for script source <%s> table <%s>\n",
                 Text(w.source->pSourceString), w.table->TableName);
      return false;
    }
  }
  FILE_ERROR(server_trace, "Script source <%s> table <%s> is now online to the data provider\n",
             Text(w.source->pSourceString), w.table->TableName);
  StartMessage(w);
  w.startLogged = true;
  QAVP_UpdateSourceEntryState(w.source, QAVP_Input);
  auto dispatch = QAVP_RowHooksTable().DispatchInternalOutput;
  if (w.table->pIRB != nullptr && dispatch != nullptr)
    dispatch(w.anchor, w.source, w.table->pIRB, nullptr, 0);
  PrepareRecordSets(w);
  if (w.source->XMLsource != 0) StartFileXMLfeed(w.source);
  SetUpDemand(w);
  RunLoop(w);
  return true;
}

bool LogicChecks(ProcessEntry* entry, SourceEntry* source) {
  DP_Anchor* anchor = entry->pDPAB;
  if (source == nullptr) {
    FILE_ERROR(server_trace, "*** Logic error. Script server process parm NULL.  Exiting...\n");
    return false;
  }
  if (anchor == nullptr || anchor->ScriptManagementBlock == nullptr) {
    FILE_ERROR(
        server_trace,
        "*** Logic error. Possibly using wrong DP_Anchor @%p type %d for Script server process\n",
        static_cast<void*>(anchor), anchor != nullptr ? anchor->DPtype : -1);
    return false;
  }
  if (source->ScriptMonitorEntry == nullptr) {
    FILE_ERROR(
        server_trace,
        "*** Logic error. ScriptMonitoryEntry control block is NULL for SourceEntry @%p in %s DP\n",
        static_cast<void*>(source), anchor->DPtypeName);
    return false;
  }
  if (source->pSourceString == nullptr) {
    FILE_ERROR(
        server_trace,
        "*** Logic error. Script source name is NULL for SourceEntry @%p, unable to run script.\n",
        static_cast<void*>(source));
    return false;
  }
  if (source->pIOEntry == nullptr || source->pOwnTable == nullptr) {
    FILE_ERROR(server_trace, "*** Logic error. Script source @%p has no I/O entry or table\n",
               static_cast<void*>(source));
    return false;
  }
  return true;
}

}  // namespace

void ScriptServer(ProcessEntry* entry) {
  if (entry == nullptr) return;
  entry->ThreadID = static_cast<uint32_t>(gettid());
  auto* source = static_cast<SourceEntry*>(entry->TaskParm);
  if (!LogicChecks(entry, source)) {
    if (source != nullptr)
      QAVP_EndSourceTask(source, entry);
    else
      QAVP_ReleaseProcessResources(entry->pDPAB, entry);
    return;
  }
  ScriptWork w;
  w.task = entry;
  w.anchor = entry->pDPAB;
  w.source = source;
  w.table = source->pOwnTable;
  w.io = source->pIOEntry;
  w.script = source->ScriptMonitorEntry;
  w.block = w.anchor->ScriptManagementBlock;
  w.invisible = w.table->TableName[0] == '~';
  if (w.script->pScriptArgs != nullptr) QAVP_ConvertSngleToDbl_Quotes(w.anchor, source);
  const char* logExitCodes = ScriptSetting(settings::kScriptLogExitCodes);
  if (logExitCodes != nullptr && (logExitCodes[0] == 'N' || logExitCodes[0] == 'n')) {
    w.script->LogExitCodes = 0;
    FILE_ERROR(server_trace, "Disabled logging of exit codes in DPLOG for script <%s> table <%s>\n",
               Text(source->pSourceString), w.table->TableName);
  }
  BSS1_GetLock(&entry->TerminationLock);
  QAV0_InitializeMutex(&w.script->ActionWaitSignalMutex);
  QAV0_InitializeCondVar(&w.script->ActionWaitSignalCondition);
  QAV0_InitializeMutex(&w.script->IntervalWaitMutex);
  QAV0_InitializeCondVar(&w.script->IntervalWaitCondition);
  if (Register(w) && Serve(w)) GoOffline(w);
  if (w.startLogged)
    QAVP_SendDPlogMessage(w.anchor, 134, Text(source->pSourceString), w.table->TableName, nullptr,
                          nullptr, source);
  EndFileXMLfeed(source);
  FILE_ERROR(server_trace, "Releasing TerminationLock for PEptr @%p\n", static_cast<void*>(entry));
  BSS1_ReleaseLock(&entry->TerminationLock);
  FILE_ERROR(server_trace, ">>>>> Script server process ended. Thread: %X\n",
             static_cast<unsigned>(gettid()));
  QAVP_EndSourceTask(source, entry);
}

}  // namespace xdpudp
