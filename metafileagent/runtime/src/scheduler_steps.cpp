// The scheduler's timed steps: file wake-ups, delayed registrations, socket partners and
// summaries.
#include "xdpudp/scheduler_steps.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "runtime_trace.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/model.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB steps_trace = {"scheduler_steps", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kUdpContactExpiredMessage = 32;
constexpr int kTcpPartnerLostMessage = 74;

void Signal(IOEntry* io) {
  qth::pthread_mutex_lock(&io->IOmutex);
  qth::pthread_cond_signal(&io->IOcond);
  qth::pthread_mutex_unlock(&io->IOmutex);
}

// A file task waits for its file while it runs without one open.
bool WaitsForFile(const IOEntry* io, const SourceEntry* source) {
  return io->srcFileFD == nullptr && source->pOwnTask != nullptr;
}

const char* Text(const char* text) { return text != nullptr ? text : ""; }

const char* ApplicationName(const SourceEntry* source) {
  const TableEntry* table = source->pOwnTable;
  return table != nullptr && table->pAE != nullptr ? table->pAE->ApplName : "";
}

const char* TableName(const SourceEntry* source) {
  return source->pOwnTable != nullptr ? source->pOwnTable->TableName : "";
}

int PartnerPort(const IOEntry* io) { return ntohs(io->sourceAddr.sin6_port); }

// Writes a provider-log message about a partner with its host name; none when the name
// cannot be had.
void LogPartner(DP_Anchor* anchor, int number, IOEntry* io, SourceEntry* source) {
  char* host = nullptr;
  if (QAV0_ConvertAddrToName(reinterpret_cast<const sockaddr*>(&io->sourceAddr), &host, 0) == 0 ||
      host == nullptr)
    return;
  char port[16];
  snprintf(port, sizeof port, "%d", PartnerPort(io));
  QAVP_SendDPlogMessage(anchor, number, host, port, ApplicationName(source), TableName(source),
                        source);
  QAV0_FreeStorage(&host);
}

// 1 when the UDP partner's contact expired and was taken offline.
int ExpireUdpContact(DP_Anchor* anchor, IOEntry* io, time_t now) {
  SourceEntry* source = io->pSSE;
  if (io->FlowEnable == 0 || io->TCPconnection != 0 || source == nullptr ||
      QAVP_CheckSourceState(source, QAVP_Input) == 0 || now < io->ConnectionExpireTime)
    return 0;
  RUNTIME_ERROR(steps_trace, "UDP contact expired for %s[%d]\n", Text(source->pSourceString),
                PartnerPort(io));
  QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
  QAVP_ProcessSockRequestByState(anchor, nullptr, io, 0, nullptr);
  LogPartner(anchor, kUdpContactExpiredMessage, io, source);
  io->FlowEnable = 0;
  io->InitialSockInput = 1;
  return 1;
}

// 1 when the TCP partner did not answer and was disconnected.
int TestTcpPartner(DP_Anchor* anchor, IOEntry* io, const xdpudp::ScanSettings& settings,
                   time_t now) {
  SourceEntry* source = io->pSSE;
  if (io->TCPconnection == 0 || io->FlowEnable == 0 || source == nullptr ||
      QAVP_CheckSourceState(source, QAVP_Input) == 0)
    return 0;
  int error = xdpudp::ProbePartner(io->sourceAddr, xdpudp::kPartnerProbeMs);
  if (error == 0 || error == ECONNREFUSED || !settings.tcpDisconnectByTtl ||
      now < source->DataExpireTime)
    return 0;
  RUNTIME_ERROR(steps_trace,
                "TCP connection terminated to %s[%d] sock %d due to TCP outage detection or TTL "
                "interval expired, errno %d, CurrTime %d, ExpireTime %d, SEptr @%p\n",
                Text(source->pSourceString), PartnerPort(io), static_cast<int>(io->sock), error,
                static_cast<int>(now), static_cast<int>(source->DataExpireTime),
                static_cast<void*>(source));
  LogPartner(anchor, kTcpPartnerLostMessage, io, source);
  shutdown(static_cast<int>(io->sock), SHUT_RDWR);
  source->DataExpireTime = now;
  QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
  QAVP_ProcessSockRequestByState(anchor, nullptr, io, 0, nullptr);
  BSS1_GetLock(&io->EntryLock);
  // Once its number is cleared the socket server no longer sees the session, so nothing
  // else would close it.
  if (io->TCPconnection != 0 && io->sock != 0) close(static_cast<int>(io->sock));
  io->TCPconnection = 0;
  io->InitialSockInput = 1;
  io->sock = 0;
  io->SourcePortSpec = 0;
  BSS1_ReleaseLock(&io->EntryLock);
  return 1;
}

}  // namespace

namespace xdpudp {

int WakeFileTasks(DP_Anchor* anchor, const ScanSettings& settings, int64_t& fileWakeups,
                  bool stopping) {
  int activity = 0;
  int64_t before = fileWakeups;
  BSS1_GetLock(&anchor->GlobalFileIOLock);
  for (IOEntry* io = anchor->pFirstFileIO;
       io != nullptr && io->IOtype == QAVP_SOURCE_FILE && !stopping; io = io->pNextOfType) {
    SourceEntry* source = io->pSSE;
    if (source == nullptr) continue;
    bool fileOpenAndReady =
        io->srcFileFD != nullptr && QAVP_CheckSourceState(source, QAVP_Ready) != 0;
    if (!WaitsForFile(io, source) && !fileOpenAndReady) continue;
    Signal(io);
    if (++fileWakeups > settings.delayCycles) {
      fileWakeups = 0;
      ++activity;
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalFileIOLock);
  if (fileWakeups == before) fileWakeups = 0;
  return activity;
}

int HandOverDelayedRegistrations(DP_Anchor* anchor) {
  int handed = 0;
  if (SourceEntry* log = anchor->dpLogSE; log != nullptr) {
    if (QAVP_CheckSourceState(log, QAVP_Pending) != 0) {
      RUNTIME_ERROR(steps_trace, "Enqueue delayed application registration 1\n");
      QAVP_UpdateSourceEntryState(log, QAVP_Register);
      QAVP_EnqueueSourceToDCH(anchor, log);
      ++handed;
    } else {
      if (QAVP_CheckSourceState(log, QAVP_Register) != 0)
        QAVP_UpdateSourceEntryState(log, QAVP_Ready);
      if (QAVP_CheckSourceState(log, QAVP_Ready) != 0) {
        RUNTIME_ERROR(steps_trace, "Enqueue delayed dp_online\n");
        QAVP_EnqueueSourceToDCH(anchor, log);
        ++handed;
      }
    }
  }
  if (handed != 0) return handed;
  BSS1_GetLock(&anchor->GlobalApplLock);
  for (ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = application->pNext) {
    TableEntry* table = application->pTE;
    SourceEntry* source = table != nullptr ? table->pSE : nullptr;
    if (source == nullptr) continue;
    BSS1_GetLock(&source->EntryLock);
    if (QAVP_CheckSourceState(source, QAVP_Pending) != 0) {
      QAVP_UpdateSourceEntryState(source, QAVP_Register);
      QAVP_EnqueueSourceToDCH(anchor, source);
      ++handed;
    }
    BSS1_ReleaseLock(&source->EntryLock);
  }
  BSS1_ReleaseLock(&anchor->GlobalApplLock);
  return handed;
}

int RequestDueSummaries(DP_Anchor* anchor, time_t now, int64_t scanInterval) {
  auto due = QAVP_RowHooksTable().RequestSummaryIfDue;
  if (due == nullptr) return 0;
  int handed = 0;
  BSS1_GetLock(&anchor->GlobalApplLock);
  for (ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = application->pNext) {
    if (application->DeleteInProgress != 0) continue;
    BSS1_GetLock(&application->ApplTableLock);
    for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
      BSS1_GetLock(&table->TableSourceLock);
      for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
        if (source->SMB == nullptr || !due(source, now, scanInterval)) continue;
        RUNTIME_DETAIL(steps_trace, "Performing Summary request for table <%s> application <%s>\n",
                       table->TableName, application->ApplName);
        QAVP_UpdateSourceEntryState(source, QAVP_Output);
        QAVP_EnqueueSourceToDCH(anchor, source);
        ++handed;
        RUNTIME_DETAIL(steps_trace, "Completed Summary request for table <%s> application <%s>\n",
                       table->TableName, application->ApplName);
      }
      BSS1_ReleaseLock(&table->TableSourceLock);
    }
    BSS1_ReleaseLock(&application->ApplTableLock);
  }
  BSS1_ReleaseLock(&anchor->GlobalApplLock);
  return handed;
}

int TestSocketPartners(DP_Anchor* anchor, const ScanSettings& settings, time_t now,
                       time_t& lastTcpTest) {
  int activity = 0;
  bool lost = false;
  BSS1_GetLock(&anchor->GlobalSockIOLock);
  for (IOEntry* io = anchor->pFirstSockIO; io != nullptr; io = io->pNextOfType) {
    BSS1_GetLock(&io->EntryLock);
    if (ExpireUdpContact(anchor, io, now) != 0) activity += settings.activityDelayCycles;
    BSS1_ReleaseLock(&io->EntryLock);
  }
  if (anchor->pFirstSockIO != nullptr && settings.tcpOutageWindow > 0 &&
      now - lastTcpTest > settings.tcpOutageWindow) {
    for (IOEntry* io = anchor->pFirstSockIO; io != nullptr; io = io->pNextOfType)
      if (TestTcpPartner(anchor, io, settings, now) != 0) lost = true;
    lastTcpTest = now;
  }
  BSS1_ReleaseLock(&anchor->GlobalSockIOLock);
  if (lost) {
    activity += settings.activityDelayCycles;
    QAVP_SendSelectInterrupt(anchor, anchor->DPtype, "*DP*SOCKET*SELECT*DELETE*INTERRUPT*");
  }
  return activity;
}

int ProbePartner(const sockaddr_in6& address, int timeoutMs) {
  int family = address.sin6_family == AF_INET6 ? AF_INET6 : AF_INET;
  int probe = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return errno;
  socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  int error = 0;
  if (connect(probe, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd wait{probe, POLLOUT, 0};
      int ready = poll(&wait, 1, timeoutMs);
      if (ready == 0) {
        error = ETIMEDOUT;
      } else if (ready < 0) {
        error = errno;
      } else {
        socklen_t size = sizeof error;
        if (getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
  }
  close(probe);
  return error;
}

}  // namespace xdpudp
