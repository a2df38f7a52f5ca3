// The once-only initialisation of the history client and its error statistics object.
#include <atomic>

#include "client_state.h"
#include "export_client.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qys/attributes.h"
#include "qys/config.h"
#include "qys/file_locks.h"
#include "qys/history_source.h"
#include "qys/settings.h"
#include "qys/size_guard.h"
#include "qys/timer.h"
#include "status_manager.h"

namespace qyslink {

namespace {

// The client's error statistics: every error is accepted and none is kept; setError
// itself traces it and writes the event log.
class VozOzeCl : public VozOze {
 public:
  void errorReport(JQXCode, uint32_t, int32_t, const char*, const char*, const char*, const char*,
                   int32_t, const char*, int32_t, const char*, const char*, int, const char*,
                   const char*) override {}
};

struct InitInfo {
  uint32_t options;
};

int32_t g_gate = 0;
// Outcome of the initialisation, 0 until a step fails. launchProbe returns it to every caller, not
// only to the one that ran the steps.
std::atomic<uint32_t> g_initStatus{0};
std::atomic<bool> g_wellKnown{false};
std::atomic<bool> g_clientListen{false};

// Installs the statistics object only where none is set yet, so one already present in the process
// is kept.
void initVozOzeCl() {
  static VozOzeCl* statistics = new VozOzeCl();
  if (TheSelfStatistics == nullptr) TheSelfStatistics = statistics;
}

// Runs the initialisation steps in order. The global parameters come first, and a failure there or
// in the timer manager stores its status and skips everything after it.
void initClientOnce(void* argument) {
  RAS1_DECLARE("QYS");
  const InitInfo* info = static_cast<const InitInfo*>(argument);
  RAS1_TRACE(RAS1_FLOW, "initInfo options: 0x%x", info->options);
  int status = initGlobalParms();
  if (status != 0 || TheGlobalParms == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "initGlobalParm failed, initStatus is %d", 3);
    g_initStatus.store(JQX_NoMemory);
    return;
  }
  // The mode flags are only ever switched on, and before the managers below are created.
  if (info->options & QYS_OPT_NO_NOTIFY_SOCKET) g_clientListen.store(true);
  if (info->options & QYS_OPT_WELL_KNOWN) {
    g_wellKnown.store(true);
    RAS1_TRACE(RAS1_FLOW, "Using wellknown host/port");
  }
  InitializeAttributes();
  initJQHistorySource();
  initStatusMgr();
  initFileAccessMgr();
  initConfigurationMgr();
  initJQDataExporterClient();
  if (initTimerMgr() != 0) {
    RAS1_TRACE(RAS1_ERROR, "initTimerMgr failed, initStatus is %d", JQX_InitializationFailed);
    g_initStatus.store(JQX_InitializationFailed);
    return;
  }
  initHistWriteStatusMgr();
  uint32_t rpc = initRPCClient();
  // The error statistics object is installed only once the RPC client is ready; otherwise its
  // status becomes the overall result.
  if (rpc == 0) initVozOzeCl();
  g_initStatus.store(rpc);
}

}  // namespace

// The options count only on the call that performs the initialisation; later calls just get the
// stored status. The info structure lives on this stack frame, so the routine must not keep its
// address.
uint32_t launchProbe(uint32_t options, uint32_t, uint32_t) {
  InitInfo info{options};
  BSS1_InitializeOnce(&g_gate, initClientOnce, &info, __FILE__, __LINE__);
  return g_initStatus.load();
}

bool WellKnownMode() { return g_wellKnown.load(); }
bool ClientListenMode() { return g_clientListen.load(); }

}  // namespace qyslink
