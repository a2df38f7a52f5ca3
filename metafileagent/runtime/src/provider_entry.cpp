// The host's start and stop calls of a data provider.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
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

// The SNMP provider runs in its own library, which runs an engine instance of its own: its
// start runs on a thread until the provider stops. The host's handle holds that instance's
// anchor, on which the host registers its routines, and this run, which its stop ends.
struct SnmpRun {
  CSV1_Handle library = nullptr;
  qth::pthread_startroutine_t start = nullptr;
  void* (*anchor)() = nullptr;  // the instance's anchor once its link runs
  int (*stop)() = nullptr;
  int type = QAVP_DP_SNMP;  // read by the start thread
  std::atomic<bool> ended{false};
  qth::pthread_t thread{};
};

// The provider handle the host keeps: the anchor pointer first (the registration calls
// read only it), then the SNMP library's run when the provider is of that type.
struct ProviderHandle {
  DP_Anchor* anchor;
  SnmpRun* snmp;
};

void* RunSnmpStart(void* argument) {
  auto* run = static_cast<SnmpRun*>(argument);
  run->start(&run->type);
  run->ended = true;
  return nullptr;
}

void EndSnmpRun(SnmpRun* run) {
  if (qth::pthread_join(run->thread, nullptr) != 0)
    RUNTIME_ERROR(entry_trace, "****Error: SNMP DP main processing thread join failed. errno %d\n",
                  errno);
  CSV1_Unload(run->library);
  delete run;
}

// The SNMP library's instance is stopped by the library, whose start thread then releases
// it; once that thread has ended no host routine runs.
void StopSnmpProvider(SnmpRun* run) {
  if (run->stop() != 0)
    RUNTIME_ERROR(entry_trace, "***** the SNMP DP was no longer running at its stop\n");
  EndSnmpRun(run);
}

// Starts the SNMP library's provider and waits until its engine instance's link runs (the
// anchor is published) or its start has ended. The anchor, or null with nothing left
// running (refused: the library's provider runs already).
DP_Anchor* StartSnmpProvider(SnmpRun** started, bool* refused) {
  auto run = std::make_unique<SnmpRun>();
  if (CSV1_Load(&run->library, "qavsnmp") != 0) {
    RUNTIME_ERROR(entry_trace, "****Error: QAVS shared library not found *****, errno %d\n", errno);
    return nullptr;
  }
  void* start = nullptr;
  void* anchor = nullptr;
  void* stop = nullptr;
  if (CSV1_Entry(run->library, "QAVS_StartSNMPDataProvider", &start) != 0 || start == nullptr ||
      CSV1_Entry(run->library, "QAVS_SNMPDataProviderAnchor", &anchor) != 0 || anchor == nullptr ||
      CSV1_Entry(run->library, "QAVS_StopSNMPDataProvider", &stop) != 0 || stop == nullptr) {
    RUNTIME_ERROR(entry_trace, "****Error: QAVS shared library invalid *****, errno %d\n", errno);
    CSV1_Unload(run->library);
    return nullptr;
  }
  run->start = reinterpret_cast<qth::pthread_startroutine_t>(start);
  run->anchor = reinterpret_cast<void* (*)()>(anchor);
  run->stop = reinterpret_cast<int (*)()>(stop);
  if (DP_Anchor* running = static_cast<DP_Anchor*>(run->anchor()); running != nullptr) {
    RUNTIME_ERROR(entry_trace,
                  "****Error: %s DP type has already been started, ignoring duplicate start "
                  "request.\n",
                  running->DPtypeName);
    CSV1_Unload(run->library);
    *refused = true;
    return nullptr;
  }
  if (QAV0_CreateThread(RunSnmpStart, run.get(), 0, &run->thread) != 0) {
    RUNTIME_ERROR(entry_trace,
                  "****Error: SNMP DP main processing thread create failed. errno %d\n", errno);
    CSV1_Unload(run->library);
    return nullptr;
  }
  // As for the engine's own providers, the start-up is waited for without a bound: its
  // steps have theirs.
  DP_Anchor* published = nullptr;
  while ((published = static_cast<DP_Anchor*>(run->anchor())) == nullptr && !run->ended.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (published == nullptr) {
    EndSnmpRun(run.release());
    return nullptr;
  }
  *started = run.release();
  return published;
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
  SnmpRun* snmp = nullptr;
  DP_Anchor* anchor = nullptr;
  if (dpType == QAVP_DP_SNMP) {
    bool refused = false;
    anchor = StartSnmpProvider(&snmp, &refused);
    if (refused) return QAVP_PROVIDER_ALREADY_STARTED;
  } else {
    int result = RunProviderThread(&dpType);
    if (result != QAVP_PROVIDER_STARTED) return result;
    anchor = QAVP_GetMainDPanchor(dpType);
  }
  if (anchor == nullptr) {
    RUNTIME_ERROR(entry_trace, "****Error: Unable to obtain DP_Anchor for DP Type %d, Exiting!\n",
                  dpType);
    return QAVP_PROVIDER_NOT_RUNNING;
  }
  auto* handle = static_cast<ProviderHandle*>(QAV0_GetStorage(sizeof(ProviderHandle)));
  if (handle == nullptr) {
    RUNTIME_ERROR(entry_trace, "****Error: Unable to acquire Gnexa handle storage, errno %d\n",
                  errno);
    if (snmp != nullptr) StopSnmpProvider(snmp);
    return QAVP_PROVIDER_NO_HANDLE_STORAGE;
  }
  handle->anchor = anchor;
  handle->snmp = snmp;
  *handleSlot = handle;
  return QAVP_PROVIDER_STARTED;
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
  } else if (block->snmp != nullptr) {
    std::lock_guard<std::mutex> hold(xdpudp::ProviderStartLock());
    RUNTIME_ERROR(entry_trace, "Stopping %s DP...\n", block->anchor->DPtypeName);
    StopSnmpProvider(block->snmp);
  } else {
    std::lock_guard<std::mutex> hold(xdpudp::ProviderStartLock());
    DP_Anchor* anchor = block->anchor;
    RUNTIME_ERROR(entry_trace, "Stopping %s DP...\n", anchor->DPtypeName);
    if (QAVP_ShutdownCleanUp(anchor, 0) == 0) QAVP_ForgetHostRoutines(anchor);
    QAVP_ReleaseGlobalResources(anchor, 0);
  }
  QAV0_FreeStorage(&block);
  return result;
}

}  // namespace

// Tasks that outlive the stop keep the provider in place; a call under way is waited for
// at most kHostCallWaitSeconds.
void QAVP_ForgetHostRoutines(DP_Anchor* anchor) {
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
