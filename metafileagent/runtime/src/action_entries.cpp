// Action entries: allocation and reuse on pXE, release, result texts, duplicates.
#include "xdpudp/action_entries.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB entries_trace = {"action_entries", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int32_t kEntrySize = static_cast<int32_t>(sizeof(ActionEntry));
constexpr int kLookupHoldPollMs = 5;

const char* const kResultTexts[xdpudp::kActionResultTexts] = {
    " ",
    " ",
    " ",
    " ",
    " ",
    " ",
    " ",
    " ",
    " ",
    "Request syntax error",
    "Monitoring never started",
    " ",
    " ",
    " ",
    " ",
    " ",
    " ",
    " ",
    " ",
    " ",
    "MIB monitoring started for requested node(s)",
    "MIB monitoring stopped for requested node(s)",
    "Monitoring scheduled for requested resources",
    "Monitoring stopped for requested resources",
    "Network resource address unresolved",
    "MIB attribute not found",
    "MIB attribute not scalar type",
    "Agent address invalid or unresolvable",
    "Set value not specified",
    "Set value invalid",
    "Numeric SET value expected",
    "SET OK",
    "SET value too big",
    "SET no such attribute",
    "SET value invalid or out-of-range",
    "SET attribute read only",
    "SET attribute Read-Only or agent specific error",
    "SET agent no response or comm error",
    "Undefined enumerated constant specified in SET value",
    "ObjectInstance value not supplied for tabular attribute",
    " ",
    " ",
    " ",
    " ",
    " ",
    " "};

void InitializeSync(ActionEntry* entry) {
  QAV0_InitializeMutex(&entry->ActionMutex);
  QAV0_InitializeCondVar(&entry->ActionCondition);
  BSS1_InitializeLock(&entry->EntryLock);
  entry->SyncReady = 1;
}

void FreeAgentRecords(ActionEntry* entry) {
  MonitorAgentNameRecord* record = entry->MonitorAgentNameEntry;
  entry->MonitorAgentNameEntry = nullptr;
  while (record != nullptr) {
    MonitorAgentNameRecord* next = record->pNext;
    QAV0_FreeStorage(&record->MonitorServiceAddrString);
    QAV0_FreeStorage(&record);
    record = next;
  }
}

// The SNMP library made the list and frees it: the runtime reaches its routine through
// the runtime table.
void FreeTargetAgentNames(ActionEntry* entry) {
  MonitorAgentNameEntry* names = entry->pSNMPGetTargetAgentNameList;
  entry->pSNMPGetTargetAgentNameList = nullptr;
  if (names == nullptr) return;
  if (const auto release = QAVP_RuntimeServicesTable().FreeMonitorAgentNameList; release != nullptr)
    release(names);
  else
    RUNTIME_ERROR(entries_trace, "*****No SNMP library to free the target agent list @%p\n",
                  static_cast<void*>(names));
}

void FreeTexts(ActionEntry* entry) {
  QAV0_FreeStorage(&entry->ActionName);
  QAV0_FreeStorage(&entry->ActionParm);
  QAV0_FreeStorage(&entry->ActionResult);
  QAV0_FreeStorage(&entry->ActionOwner);
  QAV0_FreeStorage(&entry->SourceNode);
  QAV0_FreeStorage(&entry->RemoteActionBuffer);
  FreeAgentRecords(entry);
  FreeTargetAgentNames(entry);
  QAV0_FreeStorage(&entry->pNetManageRequest);
}

bool SameText(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

// 1 when other is an active request equal to entry; *wake when other is an equal report
// request that has waited too long for its partner. Under other's entry lock.
int CompareActive(const ActionEntry* other, const ActionEntry* entry, bool* wake) {
  if (other->ActionEntryInUse == 0) return 0;
  if (other->ActionType == QAVP_ACTION_SITUATION || other->ActionType == QAVP_ACTION_SNMP) return 0;
  if (!SameText(other->SourceNode, entry->SourceNode) ||
      !SameText(other->ActionOwner, entry->ActionOwner) ||
      !SameText(other->ActionName, entry->ActionName))
    return 0;
  if (other->ActionParm == nullptr && entry->ActionParm == nullptr) return 1;
  if (!SameText(other->ActionParm, entry->ActionParm)) return 0;
  bool waitingReports = entry->ActionType == QAVP_ACTION_REPORT &&
                        other->ActionType == QAVP_ACTION_REPORT &&
                        (other->RemoteActionState == RmtActWaitForRequest ||
                         other->RemoteActionState == RmtActRequestDispatched);
  if (!waitingReports) return 1;
  *wake = other->StartTime != 0 &&
          xdpudp::ClockSeconds() - other->StartTime > xdpudp::kReportRedriveSeconds;
  return 0;
}

// A new entry as allocation makes it; null without storage.
ActionEntry* NewEntry() {
  auto* entry = static_cast<ActionEntry*>(QAV0_GetStorage(kEntrySize));
  if (entry == nullptr) return nullptr;
  entry->ActionEntryInUse = 1;
  entry->ActionType = QAVP_ACTION_SITUATION;
  entry->ActionStatus = 1;
  entry->StartTime = xdpudp::ClockSeconds();
  InitializeSync(entry);
  return entry;
}

void DestroyEntry(ActionEntry* entry) {
  FreeTexts(entry);
  if (entry->SyncReady != 0) {
    qth::pthread_cond_destroy(&entry->ActionCondition);
    qth::pthread_mutex_destroy(&entry->ActionMutex);
    BSS1_DestroyLock(&entry->EntryLock);
  }
  QAV0_FreeStorage(&entry);
}

}  // namespace

namespace xdpudp {

const char* ActionResultText(int status) {
  return status >= 0 && status < kActionResultTexts ? kResultTexts[status] : " ";
}

char* CopyActionText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length) + 1));
  if (copy != nullptr) memcpy(copy, text, length);
  return copy;
}

void FreeActionEntries(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalActionLock);
  ActionEntry* entry = anchor->pXE;
  anchor->pXE = nullptr;
  BSS1_ReleaseLock(&anchor->GlobalActionLock);
  BSS1_GetLock(&anchor->GlobalAutomationLock);
  anchor->pAutomationQueue = nullptr;
  BSS1_ReleaseLock(&anchor->GlobalAutomationLock);
  while (entry != nullptr) {
    ActionEntry* next = entry->pNext;
    DestroyEntry(entry);
    entry = next;
  }
}

bool TakeActionEnd(ActionEntry* entry) {
  BSS1_GetLock(&entry->EntryLock);
  const bool first = entry->EndTaken == 0;
  entry->EndTaken = 1;
  BSS1_ReleaseLock(&entry->EntryLock);
  return first;
}

ActionEntryHold HoldActionEntry(ActionEntry* entry) {
  BSS1_GetLock(&entry->EntryLock);
  ++entry->LookupHolds;
  BSS1_ReleaseLock(&entry->EntryLock);
  return ActionEntryHold(entry);
}

}  // namespace xdpudp

const char* QAVP_ActionTypeName(int actionType) {
  switch (actionType) {
    case QAVP_ACTION_SITUATION:
      return "Situation/Policy";
    case QAVP_ACTION_RULE:
      return "Rule";
    case QAVP_ACTION_SNMP:
      return "SNMP";
    case QAVP_ACTION_WBEM:
      return "WBEM";
    case QAVP_ACTION_REPORT:
      return "Report";
    default:
      return " ";
  }
}

ActionEntry* QAVP_AllocateActionEntry(DP_Anchor* anchor) {
  if (anchor == nullptr) return nullptr;
  BSS1_GetLock(&anchor->GlobalActionLock);
  ActionEntry** link = &anchor->pXE;
  ActionEntry* previous = nullptr;
  while (*link != nullptr) {
    ActionEntry* entry = *link;
    if (QAV0_IsValidBlockPointer(entry, kEntrySize) == 0) {
      RUNTIME_ERROR(entries_trace, "****ActionEntry @%p is invalid\n", static_cast<void*>(entry));
      break;
    }
    if (entry->ActionEntryInUse == 0) {
      entry->ActionEntryInUse = 1;
      entry->ActionWorkState = 0;
      entry->StartTime = xdpudp::ClockSeconds();
      BSS1_ReleaseLock(&anchor->GlobalActionLock);
      return entry;
    }
    previous = entry;
    link = &entry->pNext;
  }
  ActionEntry* entry = NewEntry();
  if (entry == nullptr) {
    BSS1_ReleaseLock(&anchor->GlobalActionLock);
    RUNTIME_ERROR(entries_trace, "***** Unable to allocate storage for ActionEntry\n");
    return nullptr;
  }
  if (*link != nullptr) {
    // The walk ended at a damaged link: nothing is chained through it.
    if (previous == nullptr)
      RUNTIME_ERROR(entries_trace, "Error: current ActionEntry pointer @%p is invalid\n",
                    static_cast<void*>(*link));
    else
      RUNTIME_ERROR(entries_trace, "Error: next ActionEntry pointer @%p is invalid\n",
                    static_cast<void*>(*link));
    BSS1_ReleaseLock(&anchor->GlobalActionLock);
    DestroyEntry(entry);
    return nullptr;
  }
  *link = entry;
  BSS1_ReleaseLock(&anchor->GlobalActionLock);
  return entry;
}

ActionEntry* QAVP_AllocateAutoStartActionEntry(DP_Anchor* anchor) {
  ActionEntry* entry = QAVP_AllocateActionEntry(anchor);
  if (entry == nullptr) return nullptr;
  BSS1_GetLock(&entry->EntryLock);
  entry->ActionFieldCount = 5;
  entry->ActionWorkState = 0;
  entry->ActionType = QAVP_ACTION_SNMP;
  entry->ActionStatus = 0;
  entry->ActionID = 0;
  entry->ActionUTF8 = 0;
  QAV0_FreeStorage(&entry->ActionName);
  QAV0_FreeStorage(&entry->ActionOwner);
  entry->ActionName = xdpudp::CopyActionText("SNMPSTARTGET");
  entry->ActionOwner = xdpudp::CopyActionText("SNMPAUTOINIT");
  QAV0_FreeStorage(&entry->SourceNode);
  QAV0_FreeStorage(&entry->ActionParm);
  QAV0_FreeStorage(&entry->ActionResult);
  entry->ActionResultLength = 0;
  entry->RemoteActionState = RmtActNone;
  entry->AutoStartEntry = 1;
  entry->StartTime = xdpudp::ClockSeconds();
  BSS1_ReleaseLock(&entry->EntryLock);
  return entry;
}

void QAVP_ReleaseActionEntry(ActionEntry* entry) {
  if (entry == nullptr) return;
  BSS1_GetLock(&entry->EntryLock);
  // A lookup that found the entry uses it until it gives its hold back; such a use is one
  // request's handling, so a short poll is enough.
  while (entry->LookupHolds > 0) {
    BSS1_ReleaseLock(&entry->EntryLock);
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookupHoldPollMs));
    BSS1_GetLock(&entry->EntryLock);
  }
  FreeTexts(entry);
  entry->pNextQueue = nullptr;
  entry->pNextQ = nullptr;
  entry->pAW = nullptr;
  entry->ActionFieldCount = 0;
  entry->ActionType = QAVP_ACTION_SITUATION;
  entry->ActionStatus = 1;
  entry->ActionID = 0;
  entry->ActionResultLength = 0;
  entry->RemoteActionState = RmtActNone;
  entry->ActionUTF8 = 0;
  entry->AutoStartEntry = 0;
  entry->WaitAbandoned = 0;
  entry->StartTime = 0;
  entry->EndTaken = 0;
  entry->ActionEntryInUse = 0;
  BSS1_ReleaseLock(&entry->EntryLock);
}

void QAVP_SetActionResultText(ActionEntry* entry, int status) {
  const char* text = xdpudp::ActionResultText(status);
  QAV0_FreeStorage(&entry->ActionResult);
  entry->ActionResult = xdpudp::CopyActionText(text);
  entry->ActionResultLength =
      entry->ActionResult != nullptr ? static_cast<int32_t>(strlen(text)) : 0;
}

int QAVP_CheckDuplicateActiveAction(DP_Anchor* anchor, ActionEntry* entry) {
  if (QAV0_IsValidBlockPointer(entry, kEntrySize) == 0) {
    RUNTIME_ERROR(entries_trace, "*****Invalid input ActionEntry @%p bypassed\n",
                  static_cast<void*>(entry));
    return 1;
  }
  if (entry->ActionType == QAVP_ACTION_SITUATION) return 0;
  if (entry->SourceNode == nullptr || entry->ActionOwner == nullptr || entry->ActionName == nullptr)
    return 0;
  int duplicate = 0;
  BSS1_GetLock(&anchor->GlobalActionLock);
  for (ActionEntry* other = anchor->pXE; other != nullptr && duplicate == 0; other = other->pNext) {
    if (other == entry) continue;
    bool wake = false;
    {
      // Another thread may release the entry meanwhile: it clears the texts under the
      // entry's lock.
      BSS1_GetLock(&other->EntryLock);
      duplicate = CompareActive(other, entry, &wake);
      BSS1_ReleaseLock(&other->EntryLock);
    }
    if (wake) {
      // The older request's worker gives up; the new one goes to the partner. Its mutex
      // is taken without the entry's lock: a holder of the mutex may release the entry.
      qth::pthread_mutex_lock(&other->ActionMutex);
      other->WaitAbandoned = 1;
      qth::pthread_cond_signal(&other->ActionCondition);
      qth::pthread_mutex_unlock(&other->ActionMutex);
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalActionLock);
  return duplicate;
}
