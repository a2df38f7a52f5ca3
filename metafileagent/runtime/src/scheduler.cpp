// The provider's background task and the adaptation of its interval.
#include "xdpudp/scheduler.h"

#include <cstring>

#include "qfn/bss1.h"
#include "runtime_settings.h"
#include "runtime_trace.h"
#include "xdpudp/action_hooks.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/no_data_status.h"
#include "xdpudp/offline_queue.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/scheduler_steps.h"
#include "xdpudp/standalone_provider.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB scheduler_trace = {"scheduler", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Delayed registrations are looked for once a minute.
constexpr time_t kRegistrationCheckSeconds = 60;
constexpr time_t kNoDataReportSeconds = 180;  // between no-data reports of the SNMP provider

BSS1_Time DeadlineAfter(int64_t milliseconds) {
  BSS1_Time deadline{};
  BSS1_GetTime(&deadline);
  int64_t nanoseconds = deadline.nanoseconds + (milliseconds % 1000) * 1000000;
  deadline.seconds += static_cast<int32_t>(milliseconds / 1000 + nanoseconds / 1000000000);
  deadline.nanoseconds = static_cast<uint32_t>(nanoseconds % 1000000000);
  return deadline;
}

bool Stopping(ProcessEntry* entry) {
  return entry->ThreadControl == QAVP_SHUTDOWN_PROCESS || entry->pDPAB->ShutdownInProgress != 0;
}

// Waits the pass on the task's condition, which shutdown signals.
void WaitPass(ProcessEntry* entry, int64_t milliseconds) {
  BSS1_Time deadline = DeadlineAfter(milliseconds);
  qth::pthread_mutex_lock(&entry->TaskMutex);
  while (!Stopping(entry))
    if (qth::pthread_cond_timedwait(&entry->TaskCondition, &entry->TaskMutex, &deadline) != 0)
      break;
  qth::pthread_mutex_unlock(&entry->TaskMutex);
}

// Signals the link when work waits for it or the scheduler stops. Under the process
// chain's lock, which the link holds while it frees its entry at its end.
void WakeLink(DP_Anchor* anchor, bool stopping, xdpudp::ScanPacing& pacing) {
  BSS1_GetLock(&anchor->GlobalProcessLock);
  ProcessEntry* link = anchor->pDCHclientPE;
  ProcessEntry* entry = anchor->pFirstPE;
  while (entry != nullptr && entry != link) entry = entry->pNext;
  if (entry != nullptr) {
    BSS1_GetLock(&link->IOqueueLock);
    bool work = link->pIOqueue != nullptr;
    BSS1_ReleaseLock(&link->IOqueueLock);
    if (work || stopping) {
      qth::pthread_mutex_lock(&link->TaskMutex);
      qth::pthread_cond_signal(&link->TaskCondition);
      qth::pthread_mutex_unlock(&link->TaskMutex);
      ++pacing.activity;
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
}

int LiveTasks(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalProcessLock);
  int count = anchor->ProcessCount;
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  return count;
}

}  // namespace

namespace xdpudp {

ScanSettings ReadScanSettings() {
  using namespace settings;
  ScanSettings scan;
  scan.delayCycles = ReadRuntimeSetting(kScanDelayCycles);
  scan.maxInterval = ReadRuntimeSetting(kScanMaxInterval);
  scan.activityDelayCycles = ReadRuntimeSetting(kActivityDelayCycles);
  scan.tcpOutageWindow = ReadRuntimeSetting(kTcpOutageWindow);
  const char* byTtl = ReadRuntimeSetting(kTcpDisconnectByTtl);
  scan.tcpDisconnectByTtl = byTtl != nullptr && strcmp(byTtl, "Y") == 0;  // exactly "Y"
  return scan;
}

int64_t NextScanInterval(ScanPacing& pacing, const ScanSettings& settings, bool stopping) {
  if (pacing.activity >= settings.activityDelayCycles || stopping) {
    if (pacing.interval > 1) {
      pacing.interval /= 2;
      RUNTIME_ERROR(scheduler_trace, "scan interval decreased to %d\n",
                    static_cast<int>(pacing.interval));
    }
    pacing.activity = 0;
    pacing.idlePasses = 0;
  } else if (pacing.idlePasses >= settings.delayCycles) {
    if (pacing.interval < settings.maxInterval) {
      pacing.interval *= 2;
      RUNTIME_ERROR(scheduler_trace, "scan interval increased to %d\n",
                    static_cast<int>(pacing.interval));
    }
    pacing.activity = 0;
    pacing.idlePasses = 0;
  }
  if (settings.tcpOutageWindow > 0 && pacing.interval > settings.tcpOutageWindow)
    pacing.interval = settings.tcpOutageWindow;
  ++pacing.idlePasses;
  return pacing.interval;
}

}  // namespace xdpudp

void QAVP_TaskPeriodical(ProcessEntry* entry) {
  DP_Anchor* anchor = entry->pDPAB;
  xdpudp::ScanSettings settings = xdpudp::ReadScanSettings();
  xdpudp::ScanPacing pacing;
  int64_t fileWakeups = 0;
  time_t lastRegistrationCheck = xdpudp::ClockSeconds();
  time_t lastTcpTest = lastRegistrationCheck;
  time_t summaryStart = lastRegistrationCheck + xdpudp::kSummaryStartDelaySeconds;
  time_t lastNoDataReport = lastRegistrationCheck;
  bool noDataReports = anchor->DPtype == QAVP_DP_SNMP &&
                       !xdpudp::SettingBeginsWith(xdpudp::settings::kSnmpMibNoData, 'N');
  if (anchor->DPtype == QAVP_DP_SNMP && !noDataReports)
    RUNTIME_ERROR(scheduler_trace,
                  "Note: MIBNODATA report will not be updated per "
                  "QAVP_SNMP_MIBNODATA=N environment variable\n");
  for (;;) {
    if (anchor->ShutdownInProgress != 0) {
      RUNTIME_ERROR(scheduler_trace, "%s DP is shutting down\n", anchor->DPtypeName);
      break;
    }
    xdpudp::NoteLostCollector(anchor, entry);
    bool stopping = entry->ThreadControl == QAVP_SHUTDOWN_PROCESS;
    WakeLink(anchor, stopping, pacing);
    if (QAVP_HandWorkQueueToDCH(anchor)) ++pacing.activity;
    pacing.activity += xdpudp::WakeFileTasks(anchor, settings, fileWakeups, stopping);
    if (stopping) {
      if (anchor->SocketSelectActive != 0)
        QAVP_SendSelectInterrupt(anchor, anchor->DPtype, "*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*");
      if (anchor->MetaServerActive != 0)
        QAVP_SendSelectInterrupt(anchor, xdpudp::kMetaServerWakeType,
                                 "*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*");
      pacing.activity += settings.activityDelayCycles;
    } else {
      if (time_t now = xdpudp::ClockSeconds();
          now - lastRegistrationCheck > kRegistrationCheckSeconds) {
        lastRegistrationCheck = now;
        xdpudp::HandOverDelayedRegistrations(anchor);
      }
      if (anchor->DPtype == QAVP_DP_SNMP) {
        if (const auto refresh = QAVP_ActionHooksTable().RefreshMIBinterest; refresh != nullptr)
          refresh(anchor);
      }
      if (time_t now = xdpudp::ClockSeconds();
          noDataReports && now - lastNoDataReport > kNoDataReportSeconds) {
        lastNoDataReport = now;
        QAVP_DoNoDataStatusReport(anchor);
      }
      // At most one parked copy whose data has expired goes back to the link a pass.
      if (xdpudp::HandBackExpiredCopy(anchor, xdpudp::ClockSeconds())) ++pacing.activity;
      pacing.activity +=
          xdpudp::TestSocketPartners(anchor, settings, xdpudp::ClockSeconds(), lastTcpTest);
      if (time_t now = xdpudp::ClockSeconds();
          anchor->UsingSummarization != 0 &&
          (now >= summaryStart || anchor->ForcedSummarization != 0))
        xdpudp::RequestDueSummaries(anchor, now, pacing.interval);
    }
    int64_t seconds = xdpudp::NextScanInterval(pacing, settings, stopping);
    WaitPass(entry, stopping ? xdpudp::kStoppingPassMs : seconds * 1000);
    if (stopping && LiveTasks(anchor) <= 1) break;
  }
  RUNTIME_ERROR(scheduler_trace, ">>>>> Background activity periodical process ended. Thread: %X\n",
                static_cast<unsigned>(entry->ThreadID));
  QAVP_ReleaseProcessResources(anchor, entry);
}

int QAVP_DriveDataCollection(void* handle) {
  if (handle == nullptr) {
    RUNTIME_ERROR(scheduler_trace, "***Error: GNX handle not provided\n");
    return 5;
  }
  if (*static_cast<DP_Anchor**>(handle) == nullptr) {
    RUNTIME_ERROR(scheduler_trace, "***Error: GNX handle @%p does not contain DP_Anchor pointer\n",
                  handle);
    return 6;
  }
  return 0;
}
