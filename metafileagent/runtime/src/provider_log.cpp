// The provider log's messages: categories, the message log line, the queue, the log
// server and the DPLOG row of one message.
#include "xdpudp/provider_log.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "provider_log_state.h"
#include "qbscore/qbsms.h"
#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/messages.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB log_trace = {"provider_log", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kEnableDPlogEntry = 14;
constexpr size_t kLogTextSize = 2049;
constexpr size_t kMessageIdLength = 9;
constexpr size_t kTextStart = 9;  // the text follows the first blank from the tenth character
// A stopped server dispatches one queued message a period while other tasks run, and
// looks at their count this often.
constexpr auto kStoppedDispatchPeriod = std::chrono::seconds(1);
constexpr auto kStoppedCountPoll = std::chrono::milliseconds(20);

// The category of each message number.
constexpr const char* kCategories[kDPlogMessages] = {
#include "provider_log_categories.inc"
};

// Guards the anchors' log states while they are made or freed, and the remembered anchor.
std::mutex log_anchor_lock;
DP_Anchor* remembered_anchor = nullptr;

size_t CappedLength(const char* text) {
  return text != nullptr ? strnlen(text, xdpudp::kDPlogTextLimit) : 0;
}

DPlogWE* MakeWorkEntry(int number, const char* const texts[5]) {
  size_t size = sizeof(DPlogWE);
  for (int i = 0; i < 5; ++i)
    if (texts[i] != nullptr) size += CappedLength(texts[i]) + 1;
  auto* entry = static_cast<DPlogWE*>(QAV0_GetStorage(static_cast<int32_t>(size)));
  if (entry == nullptr) return nullptr;
  entry->number = number;
  char* next = reinterpret_cast<char*>(entry + 1);
  for (int i = 0; i < 5; ++i) {
    if (texts[i] == nullptr) continue;
    size_t length = CappedLength(texts[i]);
    memcpy(next, texts[i], length);
    next[length] = '\0';
    entry->texts[i] = next;
    next += length + 1;
  }
  QAV0_GetQuendalTime(entry->stamp);
  return entry;
}

// Signals the server under its mutex, so that a message queued while it tests the queue
// is not missed.
void WakeServer(ProviderLog* log) {
  ProcessEntry* server = log->pDPlogPE.load();
  if (server == nullptr) return;
  qth::pthread_mutex_lock(&server->TaskMutex);
  qth::pthread_cond_signal(&server->TaskCondition);
  qth::pthread_mutex_unlock(&server->TaskMutex);
}

bool Enqueue(ProviderLog* log, DPlogWE* entry) {
  BSS1_GetLock(&log->GlobalDPlogQueueLock);
  bool room = log->queued < xdpudp::kDPlogQueueLimit;
  if (room) {
    if (log->DPlogWaitQueueLast != nullptr)
      log->DPlogWaitQueueLast->pNext = entry;
    else
      log->DPlogWaitQueueBegin = entry;
    log->DPlogWaitQueueLast = entry;
    ++log->queued;
  }
  BSS1_ReleaseLock(&log->GlobalDPlogQueueLock);
  if (room) WakeServer(log);
  return room;
}

void WriteToMessageLog(const char* id, int count, const char* const texts[5]) {
  switch (count) {
    case 0:
      qbsmswm(id, 0);
      break;
    case 1:
      qbsmswm(id, 1, texts[0]);
      break;
    case 2:
      qbsmswm(id, 2, texts[0], texts[1]);
      break;
    case 3:
      qbsmswm(id, 3, texts[0], texts[1], texts[2]);
      break;
    case 4:
      qbsmswm(id, 4, texts[0], texts[1], texts[2], texts[3]);
      break;
    case 5:
      qbsmswm(id, 5, texts[0], texts[1], texts[2], texts[3], texts[4]);
      break;
    default:
      RUNTIME_ERROR(log_trace,
                    "*** Invalid number of arguments %d, unable to write message to MSG2 log\n",
                    count);
      break;
  }
}

// The message text after its identifier, or the whole text without such a blank.
const char* TextAfterIdentifier(const char* formatted) {
  if (strlen(formatted) <= kTextStart) return formatted;
  const char* blank = strchr(formatted + kTextStart, ' ');
  if (blank == nullptr) return formatted;
  while (*blank == ' ') ++blank;
  return blank;
}

void SetValue(AttributeEntry* a, const char* text, size_t length, bool fullSize) {
  size_t room = static_cast<size_t>(a->MaxAttrValueSize);
  memset(a->AttrValue, 0, room + 1);
  if (length > room) length = room;
  memcpy(a->AttrValue, text, length);
  a->ActualAttrValueSize = static_cast<int32_t>(fullSize ? room : length);
}

// The message text cut to the attribute, its last three characters "..." when cut.
void SetLogText(AttributeEntry* a, const char* text) {
  size_t room = static_cast<size_t>(a->MaxAttrValueSize);
  size_t length = strlen(text);
  if (length <= room) {
    SetValue(a, text, length, false);
    return;
  }
  std::string cut(text, room >= 3 ? room - 3 : 0);
  cut += "...";
  SetValue(a, cut.c_str(), cut.size(), false);
}

// The caller holds log_anchor_lock.
ProviderLog* LogStateLocked(DP_Anchor* anchor) {
  if (anchor->pDPlog == nullptr) {
    anchor->pDPlog = new (std::nothrow) ProviderLog();
    if (anchor->pDPlog != nullptr) BSS1_InitializeLock(&anchor->pDPlog->GlobalDPlogQueueLock);
  }
  return anchor->pDPlog;
}

// The anchor's log as made so far (null before the first message), read under the lock
// that its making and its release take.
ProviderLog* CurrentLog(DP_Anchor* anchor) {
  if (anchor == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(log_anchor_lock);
  return anchor->pDPlog;
}

// Messages waiting in the log's queue, under the queue's own lock only.
int QueuedIn(ProviderLog* log) {
  BSS1_GetLock(&log->GlobalDPlogQueueLock);
  int queued = log->queued;
  BSS1_ReleaseLock(&log->GlobalDPlogQueueLock);
  return queued;
}

DP_Anchor* LogAnchor(DP_Anchor* given) {
  std::lock_guard<std::mutex> hold(log_anchor_lock);
  if (remembered_anchor == nullptr && given != nullptr) remembered_anchor = given;
  return given != nullptr ? given : remembered_anchor;
}

}  // namespace

DPlogWE* QAVP_GetNextDPlogRequest(DP_Anchor* anchor) {
  ProviderLog* log = CurrentLog(anchor);
  return log != nullptr ? xdpudp::NextDPlogRequest(log) : nullptr;
}

const char* QAVP_DPlogCategory(int number) {
  return number >= 0 && number < kDPlogMessages ? kCategories[number] : nullptr;
}

char QAVP_DPlogSeverity(int number) {
  const char* category = QAVP_DPlogCategory(number);
  if (category == nullptr) return 'I';
  if (strncmp(category, "ERROR", 5) == 0) return 'E';
  if (strncmp(category, "WARNING", 7) == 0) return 'W';
  return 'I';
}

namespace xdpudp {

ProviderLog* ProviderLogOf(DP_Anchor* anchor) {
  std::lock_guard<std::mutex> hold(log_anchor_lock);
  return LogStateLocked(anchor);
}

DPlogWE* NextDPlogRequest(ProviderLog* log) {
  BSS1_GetLock(&log->GlobalDPlogQueueLock);
  DPlogWE* entry = log->DPlogWaitQueueBegin;
  if (entry != nullptr) {
    log->DPlogWaitQueueBegin = entry->pNext;
    if (log->DPlogWaitQueueBegin == nullptr) log->DPlogWaitQueueLast = nullptr;
    entry->pNext = nullptr;
    --log->queued;
  }
  BSS1_ReleaseLock(&log->GlobalDPlogQueueLock);
  return entry;
}

void ReleaseProviderLog(DP_Anchor* anchor) {
  ProviderLog* log = nullptr;
  {
    std::lock_guard<std::mutex> hold(log_anchor_lock);
    if (remembered_anchor == anchor) remembered_anchor = nullptr;
    log = anchor->pDPlog;
    anchor->pDPlog = nullptr;
  }
  if (log == nullptr) return;
  while (DPlogWE* entry = NextDPlogRequest(log)) QAV0_FreeStorage(&entry);
  BSS1_DestroyLock(&log->GlobalDPlogQueueLock);
  delete log;
}

int QueuedDPlogMessages(DP_Anchor* anchor) {
  ProviderLog* log = CurrentLog(anchor);
  return log != nullptr ? QueuedIn(log) : 0;
}

bool ProviderLogServerReady(DP_Anchor* anchor) {
  ProviderLog* log = CurrentLog(anchor);
  return log != nullptr && log->DPlogServerReady;
}

}  // namespace xdpudp

void QAVP_SendDPlogMessage5(DP_Anchor* anchor, int number, const char* text1, const char* text2,
                            const char* text3, const char* text4, const char* text5) {
  if (QAV0_QueryProductSpec(kEnableDPlogEntry) == nullptr) return;
  char id[16];
  snprintf(id, sizeof id, "QAV%04d%c", number, QAVP_DPlogSeverity(number));
  const char* texts[5] = {text1, text2, text3, text4, text5};
  int count = 0;
  while (count < 5 && texts[count] != nullptr) ++count;
  WriteToMessageLog(id, count, texts);
  DPlogWE* entry = MakeWorkEntry(number, texts);
  if (entry == nullptr) {
    RUNTIME_ERROR(log_trace, "*****No storage for DPLOG WorkEntry, log message discarded\n");
    return;
  }
  // The remembered anchor is read and used under the lock its release takes.
  std::lock_guard<std::mutex> hold(log_anchor_lock);
  DP_Anchor* target = anchor != nullptr ? anchor : remembered_anchor;
  if (target == nullptr) {
    QAV0_FreeStorage(&entry);
    RUNTIME_ERROR(log_trace, "DPLOG message not processed. Addressability not yet established\n");
    return;
  }
  ProviderLog* log = LogStateLocked(target);
  if (log == nullptr || !Enqueue(log, entry)) {
    RUNTIME_ERROR(log_trace, "*** DPLOG queue of %s DP is full, message %d discarded\n",
                  target->DPtypeName, number);
    QAV0_FreeStorage(&entry);
  }
}

void QAVP_DispatchDPlogMessage(DP_Anchor* given, int number, const char* const texts[5],
                               const char* stamp) {
  DP_Anchor* anchor = LogAnchor(given);
  if (anchor == nullptr) {
    RUNTIME_ERROR(log_trace, "*** ZJGENT DPLOG update not performed.  DP_Anchor not available.\n");
    return;
  }
  char logText[kLogTextSize] = {};
  QAV0_NLS2_Message(QAV_MSG_PROVIDER_LOG, logText, sizeof logText, number, texts[0], texts[1],
                    texts[2], texts[3], texts[4]);
  const char* category = QAVP_DPlogCategory(number);
  if (category == nullptr) category = "INFO";
  const char* text = TextAfterIdentifier(logText);
  if (strncmp(category, "SYSTEM", 6) == 0 || strncmp(category, "ERROR", 5) == 0) {
    printf("%s %s\n", category, text);
    fflush(stdout);
  }
  SourceEntry* source = anchor->dpLogSE;
  ProviderLog* log = CurrentLog(anchor);
  if (source == nullptr || log == nullptr || source->SourceState != QAVP_Active) {
    RUNTIME_ERROR(log_trace, ">>> Log message discarded. DCH communication not ready or busy\n");
    return;
  }
  if (log->pDPlogTimeAttr == nullptr || log->pDPlogCategoryAttr == nullptr ||
      log->pDPlogTextAttr == nullptr || log->pDPlogMsgIDAttr == nullptr) {
    RUNTIME_ERROR(log_trace,
                  "*** ZJGENT DPLOG update not performed.  DPLOG attributes not available.\n");
    return;
  }
  BSS1_GetLock(&source->SourceAttrLock);
  char time[32] = {};
  int timeLength = QAV0_QuendalTimeToString(stamp, time);
  SetValue(log->pDPlogTimeAttr, time, static_cast<size_t>(timeLength > 0 ? timeLength : 0), true);
  SetValue(log->pDPlogMsgIDAttr, logText, strnlen(logText, kMessageIdLength), true);
  SetValue(log->pDPlogCategoryAttr, category, strlen(category), true);
  SetLogText(log->pDPlogTextAttr, text);
  BSS1_ReleaseLock(&source->SourceAttrLock);

  QAVP_UpdateSourceEntryState(source, QAVP_Output);
  xdpudp::QueueAndWaitForLink(anchor, source->pOwnTask, source);
  if (source->SourceState == QAVP_Active) return;
  if (source->SourceState == QAVP_Output) {
    if (anchor->ShutdownInProgress != 0)
      RUNTIME_ERROR(log_trace, "DPLOG update bypassed because %s DP shutdown in progress\n",
                    anchor->DPtypeName);
    else
      RUNTIME_ERROR(log_trace, "*** dp_data not performed. DPLOG update bypassed\n");
    QAVP_UpdateSourceEntryState(source, QAVP_Active);
    return;
  }
  RUNTIME_ERROR(log_trace, "*** dp_data failed for DPLOG update\n");
  // Brought online again a bounded number of times, so that a link that keeps refusing
  // the row cannot hold the log server.
  for (int retry = 0; retry < xdpudp::kDPlogRowRetries; ++retry) {
    if (source->SourceState == QAVP_Active || anchor->JobTermination != 0 ||
        (source->pOwnTask != nullptr &&
         static_cast<ProcessEntry*>(source->pOwnTask)->ThreadControl == QAVP_SHUTDOWN_PROCESS))
      return;
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    xdpudp::QueueAndWaitForLink(anchor, source->pOwnTask, source);
  }
  if (source->SourceState != QAVP_Active)
    RUNTIME_ERROR(log_trace, "*** DPLOG source not online after %d attempts, message %d dropped\n",
                  xdpudp::kDPlogRowRetries, number);
}

void QAVP_DPlogServer(ProcessEntry* entry) {
  DP_Anchor* anchor = entry->pDPAB;
  ProviderLog* log = xdpudp::ProviderLogOf(anchor);
  entry->ThreadID = BSS1_ThreadID();
  if (log == nullptr) {
    QAVP_ReleaseProcessResources(anchor, entry);
    return;
  }
  log->pDPlogPE = entry;
  RUNTIME_ERROR(log_trace, ">>>>> DPLOG Server process started for %s DP. Thread: %X\n",
                anchor->DPtypeName, static_cast<unsigned>(entry->ThreadID));
  log->DPlogServerReady = true;
  auto dispatch = [anchor](DPlogWE* request) {
    QAVP_DispatchDPlogMessage(anchor, request->number, request->texts, request->stamp);
    QAV0_FreeStorage(&request);
  };
  while (entry->ThreadControl != QAVP_SHUTDOWN_PROCESS) {
    // Under the task's mutex only the queue's lock is taken: a sender holds the anchor's
    // lock while it waits for this mutex to wake the server (WakeServer).
    qth::pthread_mutex_lock(&entry->TaskMutex);
    if (QueuedIn(log) == 0 && entry->ThreadControl != QAVP_SHUTDOWN_PROCESS)
      QAV0_ConditionTimedWait(&entry->TaskCondition, &entry->TaskMutex, 1);
    qth::pthread_mutex_unlock(&entry->TaskMutex);
    while (entry->ThreadControl != QAVP_SHUTDOWN_PROCESS) {
      DPlogWE* request = xdpudp::NextDPlogRequest(log);
      if (request == nullptr) break;
      dispatch(request);
    }
  }
  // Told to stop: one message a second while other tasks still run. Their count is looked
  // at more often, so that the server ends soon after they have.
  using Clock = std::chrono::steady_clock;
  Clock::time_point nextDispatch = Clock::now() + kStoppedDispatchPeriod;
  for (;;) {
    BSS1_GetLock(&anchor->GlobalProcessLock);
    int tasks = anchor->ProcessCount;
    BSS1_ReleaseLock(&anchor->GlobalProcessLock);
    if (tasks <= 3) break;
    std::this_thread::sleep_for(kStoppedCountPoll);
    if (Clock::now() < nextDispatch) continue;
    nextDispatch += kStoppedDispatchPeriod;
    if (DPlogWE* request = xdpudp::NextDPlogRequest(log)) dispatch(request);
  }
  while (DPlogWE* request = xdpudp::NextDPlogRequest(log)) QAV0_FreeStorage(&request);
  // A later start of the server waits for that server, not for this one's word.
  log->DPlogServerReady = false;
  log->pDPlogPE = nullptr;
  RUNTIME_ERROR(log_trace, ">>>>> DPLOG Server process ended. Thread: %X\n",
                static_cast<unsigned>(entry->ThreadID));
  QAVP_ReleaseProcessResources(anchor, entry);
}
