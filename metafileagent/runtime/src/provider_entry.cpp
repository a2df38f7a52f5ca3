// The host's start and stop calls of a data provider.
#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "qfn/bss1.h"
#include "qfn/csv1.h"
#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB entry_trace = {"provider_entry", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// How long a stop past its bound waits for a host routine that is running; a host that
// stops from inside its own routine is not held for ever.
constexpr int kHostCallWaitSeconds = 10;

// The provider handle the host keeps: only the anchor pointer.
struct ProviderHandle {
  DP_Anchor* anchor;
};

void StartBanner(const char* what, void* slot) {
  RUNTIME_ERROR(entry_trace,
                "***** Start Common Provider Execution Exception Handler           *****\n");
  RUNTIME_ERROR(entry_trace, "***** Start Common Provider Function - %s *****\n", what);
  RUNTIME_ERROR(entry_trace, "***** Invalid GNX handle address @%p cannot be used        *****\n",
                slot);
  RUNTIME_ERROR(entry_trace,
                "*******************************************************************\n");
}

void StopBanner(const char* what, void* handle) {
  RUNTIME_ERROR(entry_trace,
                "***** Stop Common Provider Execution Exception Handler           *****\n");
  RUNTIME_ERROR(entry_trace, "***** Stop Common Provider Function - %s *****\n", what);
  RUNTIME_ERROR(entry_trace, "***** Invalid GNX handle @%p cannot be used                  *****\n",
                handle);
  RUNTIME_ERROR(entry_trace,
                "******************************************************************\n");
}

void PutProcessSettings(int dpType, bool consoleServerSet) {
  BSS1_PutEnv("QAVP_COMMON_PROVIDER=Y");
  BSS1_PutEnv("QHF_MAXCOLS=127");
  BSS1_PutEnv("QAVP_ENABLE_DPLOG=N");
  BSS1_PutEnv("QAVP_AUTOMATION_SERVER=N");
  if (!consoleServerSet)
    BSS1_PutEnv(dpType == QAVP_DP_APIS ? "QAVP_CONSOLE_SERVER=Y" : "QAVP_CONSOLE_SERVER=N");
}

// The SNMP provider runs in its own library, which runs an engine instance of its own.
void RunSnmpProvider(int* dpType) {
  CSV1_Handle library = nullptr;
  if (CSV1_Load(&library, "qavsnmp") != 0) {
    RUNTIME_ERROR(entry_trace, "****Error: QAVS shared library not found *****, errno %d\n", errno);
    return;
  }
  void* routine = nullptr;
  if (CSV1_Entry(library, "QAVS_StartSNMPDataProvider", &routine) != 0 || routine == nullptr) {
    RUNTIME_ERROR(entry_trace, "****Error: QAVS shared library invalid *****, errno %d\n", errno);
    CSV1_Unload(library);
    return;
  }
  qth::pthread_t thread{};
  if (QAV0_CreateThread(reinterpret_cast<qth::pthread_startroutine_t>(routine), dpType, 0,
                        &thread) != 0) {
    RUNTIME_ERROR(entry_trace,
                  "****Error: SNMP DP main processing thread create failed. errno %d\n", errno);
  } else if (qth::pthread_join(thread, nullptr) != 0) {
    RUNTIME_ERROR(entry_trace, "****Error: SNMP DP main processing thread join failed. errno %d\n",
                  errno);
  }
  CSV1_Unload(library);
}

// Runs the provider thread and waits for it: 0, or 2 when it could not be run.
int RunProviderThread(int* dpType) {
  qth::pthread_t thread{};
  if (QAV0_CreateThread(QAVP_StartDataProvider, dpType, 0, &thread) != 0) {
    RUNTIME_ERROR(entry_trace, "****Error: DP processing thread create failed. errno %d\n", errno);
    return QAVP_PROVIDER_THREAD_FAILED;
  }
  if (qth::pthread_join(thread, nullptr) != 0) {
    RUNTIME_ERROR(entry_trace, "****Error: DP processing thread join failed. errno %d\n", errno);
    return QAVP_PROVIDER_THREAD_FAILED;
  }
  return QAVP_PROVIDER_STARTED;
}

int StartProvider(void** handleSlot, int dpType) {
  bool consoleServerSet = BSS1_GetEnv("QAVP_CONSOLE_SERVER", nullptr) != nullptr;
  if (handleSlot == nullptr) {
    StartBanner("EXCEPTION_ACCESS_VIOLATION", handleSlot);
    return QAVP_PROVIDER_BAD_HANDLE;
  }
  *handleSlot = nullptr;
  if (dpType < 0 || dpType >= QAVP_DP_TYPES) {
    RUNTIME_ERROR(entry_trace, "****Error: Invalid input DP type %d, Exiting!\n", dpType);
    return QAVP_PROVIDER_INVALID_TYPE;
  }
  // The test of the main anchor, the provider's start-up and the handle are one step.
  std::lock_guard<std::mutex> hold(xdpudp::ProviderStartLock());
  if (DP_Anchor* running = QAVP_GetMainDPanchor(dpType); running != nullptr) {
    RUNTIME_ERROR(entry_trace,
                  "****Error: %s DP type has already been started, ignoring duplicate start "
                  "request.\n",
                  running->DPtypeName);
    return QAVP_PROVIDER_ALREADY_STARTED;
  }
  PutProcessSettings(dpType, consoleServerSet);
  xdpudp::RegisterRuntimeTable();
  int result = QAVP_PROVIDER_STARTED;
  if (dpType == QAVP_DP_SNMP)
    RunSnmpProvider(&dpType);
  else
    result = RunProviderThread(&dpType);
  if (result != QAVP_PROVIDER_STARTED) return result;
  DP_Anchor* anchor = QAVP_GetMainDPanchor(dpType);
  if (anchor == nullptr) {
    RUNTIME_ERROR(entry_trace, "****Error: Unable to obtain DP_Anchor for DP Type %d, Exiting!\n",
                  dpType);
    return QAVP_PROVIDER_NOT_RUNNING;
  }
  auto* handle = static_cast<ProviderHandle*>(QAV0_GetStorage(sizeof(ProviderHandle)));
  if (handle == nullptr) {
    RUNTIME_ERROR(entry_trace, "****Error: Unable to acquire Gnexa handle storage, errno %d\n",
                  errno);
    return QAVP_PROVIDER_NO_HANDLE_STORAGE;
  }
  handle->anchor = anchor;
  *handleSlot = handle;
  return QAVP_PROVIDER_STARTED;
}

// Tasks that outlive the stop keep the provider in place; the host's routines are
// forgotten, and a call of one already under way is waited for (at most
// kHostCallWaitSeconds), so that none runs once the stop has returned.
void ForgetHostRoutines(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalProcessLock);  // the link gives its handle up under it
  if (DCHcomm* comm = anchor->CommHandle; comm != nullptr) {
    comm->pDataCallbackFunc = nullptr;
    comm->pStatusCallbackFunc = nullptr;
    comm->pMatchCallbackFunc = nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHostCallWaitSeconds);
    while (comm->HostCallsRunning.load() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (comm->HostCallsRunning.load() > 0)
      RUNTIME_ERROR(entry_trace, "***** a host routine of the %s DP still runs after %d s\n",
                    anchor->DPtypeName, kHostCallWaitSeconds);
  }
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  RUNTIME_ERROR(entry_trace, "%s DP tasks remain after the stop: the host's routines are dropped\n",
                anchor->DPtypeName);
}

int StopProvider(void* handle) {
  if (handle == nullptr) {
    RUNTIME_ERROR(entry_trace, "****Error: GNX handle not provided\n");
    return QAVP_PROVIDER_NO_HANDLE;
  }
  auto* block = static_cast<ProviderHandle*>(handle);
  int result = 0;
  if (block->anchor == nullptr) {
    RUNTIME_ERROR(entry_trace, "***Error: GNX handle @%p does not contain DP_Anchor pointer\n",
                  handle);
    result = QAVP_PROVIDER_BAD_HANDLE;
  } else {
    std::lock_guard<std::mutex> hold(xdpudp::ProviderStartLock());
    DP_Anchor* anchor = block->anchor;
    RUNTIME_ERROR(entry_trace, "Stopping %s DP...\n", anchor->DPtypeName);
    if (QAVP_ShutdownCleanUp(anchor, 0) == 0) ForgetHostRoutines(anchor);
    QAVP_ReleaseGlobalResources(anchor, 0);
  }
  QAV0_FreeStorage(&block);
  return result;
}

}  // namespace

int QAVP_StartCommonProvider(void** handleSlot, int dpType) {
  try {
    return StartProvider(handleSlot, dpType);
  } catch (const std::exception& error) {
    StartBanner(error.what(), handleSlot);
  } catch (...) {
    StartBanner("EXCEPTION Code: -1", handleSlot);
  }
  return QAVP_PROVIDER_BAD_HANDLE;
}

int QAVP_StopCommonProvider(void* handle) {
  try {
    return StopProvider(handle);
  } catch (const std::exception& error) {
    StopBanner(error.what(), handle);
  } catch (...) {
    StopBanner("EXCEPTION Code: -1", handle);
  }
  return QAVP_PROVIDER_BAD_HANDLE;
}
