// The exchange with an API partner: fetch, acknowledge, result.
#include "xdpudp/partner_exchange.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "runtime_trace.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_workers.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB partner_trace = {"partner_exchange", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr std::string_view kStatusPrefix = "ZJ_API_STATUS=";
constexpr const char* kNoData = "Received result contains no data";
constexpr int kRuleStartMessage = 65;
constexpr int kRuleStopMessage = 66;
constexpr int kCommandFetchedMessage = 64;

bool NameIs(const char* name, const char* keyword) {
  return name != nullptr && strcmp(name, keyword) == 0;
}

void SignalEntry(ActionEntry* entry) {
  qth::pthread_mutex_lock(&entry->ActionMutex);
  qth::pthread_cond_signal(&entry->ActionCondition);
  qth::pthread_mutex_unlock(&entry->ActionMutex);
}

void SetResult(ActionEntry* entry, const std::string& text) {
  QAV0_FreeStorage(&entry->ActionResult);
  entry->ActionResult = xdpudp::CopyActionText(text.c_str());
  entry->ActionResultLength =
      entry->ActionResult != nullptr ? static_cast<int32_t>(text.size()) : 0;
}

void LogFetch(const ActionWorkerTaskEntry* worker, ActionEntry* entry) {
  DP_Anchor* anchor = worker->pDPAB;
  if (entry->ActionType != QAVP_ACTION_SITUATION) {
    if (NameIs(entry->ActionName, "RULESTART"))
      QAVP_SendDPlogMessage5(anchor, kRuleStartMessage, entry->ActionOwner, entry->SourceNode,
                             entry->ActionParm, nullptr, nullptr);
    else if (NameIs(entry->ActionName, "RULESTOP"))
      QAVP_SendDPlogMessage5(anchor, kRuleStopMessage, entry->ActionOwner, entry->SourceNode,
                             nullptr, nullptr, nullptr);
    else if (!NameIs(entry->ActionName, "SITUATION_REQUEST") &&
             !NameIs(entry->ActionName, "REPORT_REQUEST"))
      RUNTIME_ERROR(partner_trace, "Unsupported Action Name <%s>\n",
                    entry->ActionName != nullptr ? entry->ActionName : "");
    return;
  }
  if (worker->EnableActionLogging != 1) return;
  std::string parameter =
      xdpudp::LoggedActionParameter(entry->ActionParm != nullptr ? entry->ActionParm : "");
  QAVP_SendDPlogMessage5(anchor, kCommandFetchedMessage, QAVP_ActionTypeName(entry->ActionType),
                         entry->ActionOwner, entry->ActionName, parameter.c_str(),
                         entry->SourceNode);
}

}  // namespace

namespace xdpudp {

int CurrentPartnerCall(SourceEntry* source) {
  return source != nullptr && source->pIOEntry != nullptr ? source->pIOEntry->CurrentAPIcall : 0;
}

std::string RemoteActionText(const ActionEntry& entry) {
  std::string text = std::to_string(entry.ActionID);
  auto parm = [&] {
    if (entry.ActionParm != nullptr) text.append("PARM(").append(entry.ActionParm).append(")");
  };
  auto sitname = [&] {
    if (entry.ActionOwner != nullptr) text.append("SITNAME(").append(entry.ActionOwner).append(")");
  };
  if (NameIs(entry.ActionName, "RULESTART")) {
    text.append(" FILTER(ADD)");
    parm();
    sitname();
  } else if (NameIs(entry.ActionName, "RULESTOP")) {
    text.append(" FILTER(DELETE)");
    sitname();
  } else if (NameIs(entry.ActionName, "REPORT_REQUEST")) {
    text.append(" REPORT(REQUEST)");
    parm();
  } else if (NameIs(entry.ActionName, "SITUATION_REQUEST")) {
    text.append(" SITUATION(REQUEST)");
    parm();
  } else {
    text.append(" REQ(").append(entry.ActionName != nullptr ? entry.ActionName : "").append(")");
    parm();
  }
  return text;
}

PartnerResult ParsePartnerResult(std::string_view result) {
  PartnerResult out;
  out.text = std::string(result);
  if (result.size() <= kStatusPrefix.size() ||
      result.substr(0, kStatusPrefix.size()) != kStatusPrefix)
    return out;
  std::string whole(result);
  std::string_view rest = result.substr(kStatusPrefix.size());
  if (!isdigit(static_cast<unsigned char>(rest[0]))) {
    RUNTIME_ERROR(partner_trace,
                  "*** ZJ_API_STATUS= must be assigned a numeric value, parameter ignored in "
                  "ResultData <%s>\n",
                  whole.c_str());
    return out;
  }
  size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) {
    RUNTIME_ERROR(partner_trace,
                  "*** ZJ_API_STATUS= must be blank-delimited, parameter ignored in ResultData "
                  "<%s>\n",
                  whole.c_str());
    return out;
  }
  long value = 0;
  for (size_t i = 0; i < blank; ++i) {
    if (!isdigit(static_cast<unsigned char>(rest[i]))) {
      RUNTIME_ERROR(partner_trace,
                    "*** ZJ_API_STATUS= must be assigned a numeric value, parameter ignored in "
                    "ResultData <%s>\n",
                    whole.c_str());
      return out;
    }
    // Capped: a long run of digits stays above the maximum instead of wrapping.
    if (value <= kMaxPartnerStatus) value = value * 10 + (rest[i] - '0');
  }
  if (value > kMaxPartnerStatus) {
    RUNTIME_ERROR(partner_trace,
                  "*** ZJ_API_STATUS=%d value exceeds maximum allowed status %d, parameter "
                  "ignored in ResultData <%s>\n",
                  static_cast<int>(value), kMaxPartnerStatus, whole.c_str());
    return out;
  }
  size_t text = rest.find_first_not_of(' ', blank);
  out.status = static_cast<int>(value);
  out.text = text == std::string_view::npos ? std::string() : std::string(rest.substr(text));
  return out;
}

}  // namespace xdpudp

char* QAVP_CheckOutstandingActionRequest(SourceEntry* source) {
  if (source == nullptr) return nullptr;
  BSS1_GetLock(&source->ActionQueueLock);
  ActionEntry* entry = source->pAE;
  while (entry != nullptr && entry->RemoteActionState != RmtActWaitForRequest)
    entry = entry->pNextQ;
  if (entry == nullptr) {
    BSS1_ReleaseLock(&source->ActionQueueLock);
    return nullptr;
  }
  BSS1_GetLock(&entry->EntryLock);
  QAV0_FreeStorage(&entry->RemoteActionBuffer);
  entry->RemoteActionBuffer = xdpudp::CopyActionText(xdpudp::RemoteActionText(*entry).c_str());
  entry->RemoteActionState = RmtActRequestDispatched;
  char* text = entry->RemoteActionBuffer;
  const ActionWorkerTaskEntry* worker = entry->pAW;
  BSS1_ReleaseLock(&entry->EntryLock);
  // One request per source is with the partner at a time: the acknowledgement of the
  // previous one clears DispatchedAction without this lock.
  std::atomic_ref<ActionEntry*> dispatched(source->DispatchedAction);
  while (dispatched.load() != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  dispatched.store(entry);
  BSS1_ReleaseLock(&source->ActionQueueLock);
  if (worker != nullptr) LogFetch(worker, entry);
  return text;
}

namespace {

// Completes the source's request actionID that waits for its result; the caller wakes its
// worker. 'U' when no such request is outstanding.
int CompleteOutstandingRequest(SourceEntry* source, int32_t actionID, const char* result,
                               ActionEntry** completed = nullptr) {
  if (source == nullptr) {
    if (result != nullptr)
      RUNTIME_ERROR(partner_trace, "*** SourceEntry is NULL for ActionID %d ResultData <%s>\n",
                    actionID, result);
    else
      RUNTIME_ERROR(partner_trace, "*** SourceEntry is NULL for ActionID %d\n", actionID);
    return 'U';
  }
  BSS1_GetLock(&source->ActionQueueLock);
  ActionEntry* entry = source->pAE;
  while (entry != nullptr &&
         !(entry->ActionID == actionID && entry->RemoteActionState == RmtActWaitForResult))
    entry = entry->pNextQ;
  if (entry == nullptr) {
    BSS1_ReleaseLock(&source->ActionQueueLock);
    return 'U';
  }
  BSS1_GetLock(&entry->EntryLock);
  entry->RemoteActionState = RmtActRequestCompleted;
  entry->ActionStatus = 0;
  int call = xdpudp::CurrentPartnerCall(source);
  bool report =
      NameIs(entry->ActionName, "REPORT_REQUEST") || NameIs(entry->ActionName, "SITUATION_REQUEST");
  const char* misuse = nullptr;
  if (call == xdpudp::kApiSendRequestResult && report) misuse = "dp_SendRequestResult";
  if (call == xdpudp::kApiReturnData && !report) misuse = "dp_ReturnData";
  int rc = 0;
  if (misuse != nullptr) {
    const char* name = entry->ActionName != nullptr ? entry->ActionName : "";
    if (result != nullptr)
      RUNTIME_ERROR(partner_trace,
                    "*** Incorrect use of %s for ActionID %d Action <%s> ResultData <%s> Result "
                    "data ignored.\n",
                    misuse, actionID, name, result);
    else
      RUNTIME_ERROR(partner_trace,
                    "*** Incorrect use of %s for ActionID %d Action <%s> Result data ignored.\n",
                    misuse, actionID, name);
    SetResult(entry, kNoData);
    rc = 'U';
  } else if (result != nullptr) {
    std::string text(result);
    const char* delimiter = source->pAttrDelimiterEnd;
    if (!text.empty() && delimiter != nullptr && delimiter[0] != '\0' &&
        delimiter[0] == text.back())
      text.pop_back();
    xdpudp::PartnerResult parsed = xdpudp::ParsePartnerResult(text);
    if (parsed.status >= 0) entry->ActionStatus = parsed.status;
    SetResult(entry, parsed.text);
  } else {
    SetResult(entry, kNoData);
  }
  BSS1_ReleaseLock(&entry->EntryLock);
  BSS1_ReleaseLock(&source->ActionQueueLock);
  if (completed != nullptr) *completed = entry;
  return rc;
}

}  // namespace

void QAVP_CheckActionRequestCompletion(DP_Anchor* /*anchor*/, SourceEntry* source) {
  if (source == nullptr) return;
  ActionEntry* entry = std::atomic_ref<ActionEntry*>(source->DispatchedAction).exchange(nullptr);
  if (entry == nullptr) return;
  // The worker looks at the state only while it holds ActionMutex. Held here from the
  // acknowledgement to the completion, it keeps the worker from seeing a request that
  // expects no result wait for one: that wait would be over at once, and the worker would
  // end the request as one whose result did not come in time.
  qth::pthread_mutex_lock(&entry->ActionMutex);
  BSS1_GetLock(&entry->EntryLock);
  entry->RemoteActionState = RmtActWaitForResult;
  bool noResult = source->APIreplyWait == -1 || entry->ActionType == QAVP_ACTION_RULE;
  int32_t id = entry->ActionID;
  BSS1_ReleaseLock(&entry->EntryLock);
  if (noResult) CompleteOutstandingRequest(source, id, "No result expected");
  qth::pthread_cond_signal(&entry->ActionCondition);
  qth::pthread_mutex_unlock(&entry->ActionMutex);
}

int QAVP_PostActionRequestCompletion(DP_Anchor* /*anchor*/, SourceEntry* source, int32_t actionID,
                                     const char* result) {
  ActionEntry* completed = nullptr;
  int rc = CompleteOutstandingRequest(source, actionID, result, &completed);
  if (completed != nullptr) SignalEntry(completed);
  return rc;
}
