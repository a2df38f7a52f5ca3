// The link's per-state steps.
#include "xdpudp/link_steps.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "runtime_trace.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_replies.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_messages.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/model.h"
#include "xdpudp/offline_queue.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/release.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB steps_trace = {"link_steps", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

using xdpudp::StepOutcome;

int ReadStatus(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  int status = comm->status;
  BSS1_ReleaseLock(&comm->HandleLock);
  return status;
}

const char* TableName(const SourceEntry* source) {
  return source->pOwnTable != nullptr && source->pOwnTable->TableName[0] != '\0'
             ? source->pOwnTable->TableName
             : nullptr;
}

const char* Name(const SourceEntry* source) {
  return source->pSourceNodeName != nullptr ? source->pSourceNodeName : "";
}

ApplicationEntry* ApplicationOf(const SourceEntry* source) {
  return source->pOwnTable != nullptr ? source->pOwnTable->pAE : nullptr;
}

int32_t TableTTL(const SourceEntry* source) {
  return source->pOwnTable != nullptr ? source->pOwnTable->TTL : 0;
}

void SetExpiry(SourceEntry* source) {
  int32_t ttl = TableTTL(source);
  if (ttl > 0) source->DataExpireTime = xdpudp::ClockSeconds() + ttl;
}

// A source not yet online, or back to waiting for its dp_online.
bool AwaitsRegistration(int state) {
  switch (state) {
    case QAVP_NoState:
    case QAVP_Initial:
    case QAVP_Connected:
    case QAVP_Register:
    case QAVP_Pending:
    case QAVP_Ready:
      return true;
    default:
      return false;
  }
}

StepOutcome RegisterStep(DCHcomm* comm, SourceEntry* source, xdpudp::LinkFollowUps& followUps) {
  QAVP_DoDPregister(source, comm);
  BSS1_GetLock(&comm->HandleLock);
  int status = comm->status;
  int state = QAVP_Initial;
  switch (status) {
    case QAVP_DCH_OK:
      state = QAVP_Ready;
      break;
    case QAVP_DCH_ALREADY_KNOWN:
      state = QAVP_Register;
      break;
    case QAVP_DCH_TIMED_OUT:
      state = QAVP_Pending;
      break;
    default:
      if (const char* table = TableName(source))
        RUNTIME_ERROR(steps_trace,
                      "*** dp_register failed for table <%s> SourceEntry @%p. status %d\n", table,
                      static_cast<void*>(source), status);
      else
        RUNTIME_ERROR(steps_trace, "*** dp_register failed for SourceEntry @%p. status %d\n",
                      static_cast<void*>(source), status);
      break;
  }
  if (status == QAVP_DCH_OK && comm->CommType == QAVP_COMM_NO_CONNECTION) {
    BSS1_ReleaseLock(&comm->HandleLock);
    if (comm->pTransport != nullptr && comm->pTransport->WaitDCHcomeOnline != nullptr)
      comm->pTransport->WaitDCHcomeOnline(comm);
    BSS1_GetLock(&comm->HandleLock);
    if (comm->CommType == QAVP_COMM_NO_CONNECTION) comm->CommType = QAVP_COMM_NO_CONNECTION_2;
  }
  BSS1_ReleaseLock(&comm->HandleLock);
  ApplicationEntry* application = ApplicationOf(source);
  if (state == QAVP_Ready && application != nullptr) QAVP_ReleaseApplGroupHelp(application);
  xdpudp::SetApplicationState(application, source, state);
  if (followUps.onlineAfterRegister) {
    followUps.onlineAfterRegister = false;
    return StepOutcome::kProcessAgain;
  }
  return StepOutcome::kComplete;
}

// The collector's action support of the source; a refusal does not count as the online
// step's outcome.
void AskActionSupport(DCHcomm* comm, SourceEntry* source) {
  struct Ask {
    int kind;
    bool wanted;
    const char* refused;
  };
  ApplicationEntry* application = ApplicationOf(source);
  bool ownApi = application != nullptr && strncmp(application->ApplName, "ZJgent", 6) == 0;
  char type = source->SourceType;
  const Ask asks[] = {
      {QAVP_WAIT_AUTOMATION, true,
       "*** Automation not enabled for subnode %s. DCH API failed, status %d\n"},
      {QAVP_WAIT_SITUATION_START, true,
       "*** Situation start support not enabled for subnode <%s>. DCH API failed, status %d\n"},
      {QAVP_WAIT_SNMP_RULE, type == QAVP_SOURCE_SNMP,
       "*** SNMP Rule not enabled for subnode <%s>. DCH API failed, status %d\n"},
      {QAVP_WAIT_REPORT, type == QAVP_SOURCE_ODBC || type == QAVP_SOURCE_SCRIPT, nullptr},
      {QAVP_WAIT_REPORT, type == QAVP_SOURCE_BASE && !ownApi,
       "*** Report not enabled for subnode <%s>. DCH API failed, status %d\n"},
  };
  for (const Ask& ask : asks) {
    if (!ask.wanted) continue;
    QAVP_DoDPwaitForAction(source, comm, ask.kind);
    BSS1_GetLock(&comm->HandleLock);
    if (comm->status != QAVP_DCH_OK) {
      if (ask.refused != nullptr)
        RUNTIME_ERROR(steps_trace, ask.refused, Name(source), comm->status);
      else
        RUNTIME_ERROR(
            steps_trace,
            "*** Report not enabled for subnode <%s> in %s DP. DCH API failed, status %d\n",
            Name(source), comm->pDPAB->DPtypeName, comm->status);
      comm->status = QAVP_DCH_OK;
    }
    BSS1_ReleaseLock(&comm->HandleLock);
  }
}

StepOutcome OnlineStep(DCHcomm* comm, SourceEntry* source, xdpudp::LinkFollowUps& followUps) {
  DP_Anchor* anchor = comm->pDPAB;
  if (TableTTL(source) > 0 && anchor->pDCHwaitQueue != nullptr &&
      xdpudp::TakeBackParkedCopy(anchor, source))
    return StepOutcome::kComplete;
  AskActionSupport(comm, source);
  QAVP_DoDPonline(source, comm);
  int status = ReadStatus(comm);
  const char* table = TableName(source);
  if (status == QAVP_DCH_OK) {
    QAVP_UpdateSourceEntryState(source, QAVP_Active);
    SetExpiry(source);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(xdpudp::OnlinePauseMs(comm->CommType, source->SourceType)));
    if (followUps.dataAfterOnline) {
      followUps.dataAfterOnline = false;
      RUNTIME_ERROR(
          steps_trace,
          ">>>>>redriving dp_data to synchronize DCH for SEptr @%p Table <%s> Handle %u\n",
          static_cast<void*>(source), table != nullptr ? table : "", source->Handle);
      QAVP_UpdateSourceEntryState(source, QAVP_Output);
      return StepOutcome::kProcessAgain;
    }
    return StepOutcome::kComplete;
  }
  if (status == QAVP_DCH_APPL_NOT_FOUND) {
    if (table != nullptr)
      RUNTIME_ERROR(steps_trace, "*** dp_online failed for table <%s>. application not found\n",
                    table);
    else
      RUNTIME_ERROR(steps_trace, "*** dp_online failed. application not found\n");
    QAVP_UpdateSourceEntryState(source, QAVP_Register);
    followUps.onlineAfterRegister = true;
    return StepOutcome::kProcessAgain;
  }
  if (table != nullptr)
    RUNTIME_ERROR(steps_trace, "*** dp_online failed for table <%s>. status %d\n", table, status);
  else
    RUNTIME_ERROR(steps_trace, "*** dp_online failed. status %d\n", status);
  followUps.dataAfterOnline = false;
  return StepOutcome::kComplete;
}

bool RoutesInternally(const SourceEntry* source) {
  const TableEntry* table = source->pOwnTable;
  return table != nullptr && (table->pIRB != nullptr || table->InternalInput != 0);
}

StepOutcome DataStep(DCHcomm* comm, SourceEntry* source, xdpudp::LinkFollowUps& followUps) {
  auto doData = QAVP_RowHooksTable().DoDPdata;
  if (doData != nullptr) {
    doData(source, comm);
  } else {
    RUNTIME_ERROR(steps_trace, "*** No row path: dp_data of SEptr @%p not sent\n",
                  static_cast<void*>(source));
    comm->status = QAVP_DCH_SEND_FAILED;
  }
  const char* table = TableName(source);
  const char* name = source->pSourceNodeName;
  BSS1_GetLock(&comm->HandleLock);
  int status = comm->status;
  switch (status) {
    case QAVP_DCH_OK:
      QAVP_UpdateSourceEntryState(source, QAVP_Active);
      SetExpiry(source);
      if (TableTTL(source) > 0 && source->SourceType == QAVP_SOURCE_SOCK &&
          RoutesInternally(source))
        QAVP_SetDataExpireTimeForDependentSources(comm->pDPAB, source);
      break;
    case QAVP_DCH_TIMED_OUT:
      QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
      if (name == nullptr)
        RUNTIME_ERROR(
            steps_trace,
            "*** dp_data failed for SEptr @%p table <%s> handle %u. DCH request timed out\n",
            static_cast<void*>(source), table != nullptr ? table : "", source->Handle);
      else if (table != nullptr)
        RUNTIME_ERROR(steps_trace,
                      "*** dp_data failed for source <%s> table <%s> handle %u. DCH request timed "
                      "out\n",
                      name, table, source->Handle);
      else
        RUNTIME_ERROR(steps_trace,
                      "*** dp_data failed for source <%s> handle %u. DCH request timed out\n", name,
                      source->Handle);
      break;
    case QAVP_DCH_SYNC_REQUIRED:
      QAVP_UpdateSourceEntryState(source, QAVP_Ready);
      if (table != nullptr)
        RUNTIME_ERROR(steps_trace,
                      "*** dp_data failed. DCH synchronization required for SEptr @%p table <%s> "
                      "handle %u\n",
                      static_cast<void*>(source), table, source->Handle);
      else
        RUNTIME_ERROR(steps_trace,
                      "*** dp_data failed. DCH synchronization required for SEptr @%p handle %u\n",
                      static_cast<void*>(source), source->Handle);
      BSS1_ReleaseLock(&comm->HandleLock);
      followUps.dataAfterOnline = true;
      return StepOutcome::kProcessAgain;
    default:
      if (name == nullptr)
        RUNTIME_ERROR(steps_trace,
                      "*** dp_data failed. status %d for SEptr @%p table <%s> handle %u\n", status,
                      static_cast<void*>(source), table != nullptr ? table : "", source->Handle);
      else
        RUNTIME_ERROR(steps_trace,
                      "*** dp_data failed. status %d for source <%s> table <%s> handle %u\n",
                      status, name, table != nullptr ? table : "", source->Handle);
      break;
  }
  BSS1_ReleaseLock(&comm->HandleLock);
  return StepOutcome::kComplete;
}

// The reply of an action request: its status alone, or its status and result.
void ActionReplyStep(DCHcomm* comm, SourceEntry* source) {
  if (comm->pDPAB->ShutdownInProgress != 0) {
    RUNTIME_ERROR(steps_trace,
                  "Note: skipping action reply for SourceEntry @%p, %s DP shutdown is in "
                  "progress\n",
                  static_cast<void*>(source), comm->pDPAB->DPtypeName);
  } else if (ActionEntry* entry = source->pAE; entry == nullptr) {
    RUNTIME_ERROR(steps_trace,
                  "Note: skipping action reply for SourceEntry @%p, ActionEntry control block is "
                  "NULL\n",
                  static_cast<void*>(source));
  } else if (entry->ActionStatus != 0 && entry->ActionResult == nullptr) {
    int32_t id = entry->ActionID;
    int32_t status = entry->ActionStatus;
    QAVP_SendProvideActionStatus(comm, &id, &status, 0);
  } else {
    QAVP_SendProvideActionResult(comm, entry);
  }
  QAVP_UpdateSourceEntryState(source, QAVP_Action);
}

}  // namespace

namespace xdpudp {

void SetApplicationState(ApplicationEntry* application, SourceEntry* source, int state) {
  if (application == nullptr) {
    QAVP_UpdateSourceEntryState(source, state);
    return;
  }
  BSS1_GetLock(&application->ApplTableLock);
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
    BSS1_GetLock(&table->TableSourceLock);
    for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext)
      if (s == source || AwaitsRegistration(s->SourceState)) QAVP_UpdateSourceEntryState(s, state);
    BSS1_ReleaseLock(&table->TableSourceLock);
  }
  BSS1_ReleaseLock(&application->ApplTableLock);
}

int64_t OnlinePauseMs(int commType, char sourceType) {
  if (commType == QAVP_COMM_IN_PROCESS) return 100;
  switch (sourceType) {
    case QAVP_SOURCE_ODBC:
    case QAVP_SOURCE_FILE:
    case QAVP_SOURCE_SNMP:
    case QAVP_SOURCE_BASE:
      return 250;
    default:
      return 1000;
  }
}

StepOutcome RunLinkStep(DCHcomm* comm, ProcessEntry* link, SourceEntry* source,
                        LinkFollowUps& followUps) {
  int state = source->SourceState;
  switch (state) {
    case QAVP_Register:
      return RegisterStep(comm, source, followUps);
    case QAVP_Ready:
      return OnlineStep(comm, source, followUps);
    case QAVP_Output:
      return DataStep(comm, source, followUps);
    case QAVP_Inactive:
      return OfflineStep(comm, link, source) ? StepOutcome::kCompleteAndFree
                                             : StepOutcome::kComplete;
    case QAVP_Unregister:
      UnregisterStep(comm, source);
      return StepOutcome::kComplete;
    case QAVP_Initial:
    case QAVP_Active:
    case QAVP_Input:
    case QAVP_Action:
      RUNTIME_ERROR(steps_trace, "*** Logic error. Source @%p in %s state, ignored\n",
                    static_cast<void*>(source), QAVP_SourceStateName(state));
      return StepOutcome::kComplete;
    case QAVP_ClearPriorDataState:
      // The state stays as it is; the source's owner decides what follows.
      if (const auto clear = QAVP_RowHooksTable().ClearPriorData; clear != nullptr)
        clear(comm, source);
      else
        RUNTIME_ERROR(steps_trace, "%s DP link: no clear prior data request available\n",
                      comm->pDPAB->DPtypeName);
      return StepOutcome::kComplete;
    case QAVP_Reply:
      ActionReplyStep(comm, source);
      return StepOutcome::kComplete;
    case QAVP_ReportReply:
      if (source->ActionID > 0) {
        QAVP_RedriveReportRequest(comm, source, source->ActionID);
        source->ActionID = 0;
      }
      QAVP_UpdateSourceEntryState(source, QAVP_Input);
      return StepOutcome::kComplete;
    case QAVP_DemandReport:
      // The state is the demand report option's to change.
      QAVP_SetDemandReportOption(comm, source);
      return StepOutcome::kComplete;
    case QAVP_DemandReportResult:
      return StepOutcome::kComplete;
    default:
      RUNTIME_ERROR(steps_trace, "*** Invalid source state %d for source @%p, ignored\n", state,
                    static_cast<void*>(source));
      return StepOutcome::kComplete;
  }
}

}  // namespace xdpudp
