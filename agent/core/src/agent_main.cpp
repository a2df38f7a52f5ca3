// Start-up and shutdown of the agent process.
#include "qgn/agent_main.h"

#include <signal.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "qfn/bss1.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/builtin_tables.h"
#include "qgn/dynamic_library.h"
#include "qgn/framework.h"
#include "qgn/node.h"
#include "qgn/oplog.h"
#include "qgn/remote_manager.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"
#include "qgn/timer.h"
#include "qyslink/qyslink.h"

namespace {

std::atomic<Novem_AgentLoader> g_loader{nullptr};
std::atomic<unsigned int> g_capabilities{0};

uint32_t DefaultLoader() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR,
             "***** Application must register loader via Novem_RegisterAgentLoader API!");
  return 1;
}

// Registers a built-in table; an agent's own table of that name stays.
void Builtin(uint32_t (*registration)(), const char* name) {
  RAS1_DECLARE("QGN");
  if (registration() != 0 && name != nullptr)
    RAS1_TRACE(RAS1_ERROR, "Using application's %s agent instead of builtin agent.", name);
}

void RegisterBuiltinTables() {
  RAS1_DECLARE("QGN");
  Builtin(Register_RNODESTS, "rnodests");
  Builtin(Register_LOCALTIME, "localtime");
  Builtin(Register_UTCTIME, "utctime");
  // The built-in take-action table always replaces an agent's own.
  RemoteManager* manager = RemoteManager::GetManager();
  if (TableManager* own = manager->FindTableManager("*", "CLACTRMT"))
    manager->RemoveTableManager(own);
  Builtin(Register_CLACTRMT, "clactrmt");
  Novem_SetCapability(0x100);
  Novem_SetAffinity("VUZ_FEAT_AGENT_SYSCMD");
  Builtin(Register_OPLOG, nullptr);
  Novem_SetAffinity("VUZ_FEAT_OPERATIONS_LOG");
  Builtin(Register_QGNMESG, nullptr);
  InitializeMessageTable();
  Novem_SetCapability(0x800);
  Builtin(Register_QGNSITD, nullptr);
  if (Register_RMTFILE() != 0) {
    RAS1_TRACE(RAS1_ERROR, "Using application's %s agent instead of builtin agent.", "rmtfile");
  } else {
    const char* dynamic = BSS1_GetEnv("VEXO_DYNDESCR", "N");
    if (dynamic != nullptr && dynamic[0] != 'N' && dynamic[0] != 'n') {
      Novem_SetCapability(0x400);
      RAS1_TRACE(RAS1_DETAIL, "Setting self-defining capability for agent.");
    }
  }
  // The services' tables (history read-back); an agent's own table of a name stays.
  if (Novem_AgentServices()->LoadServiceTables() != 0)
    RAS1_TRACE(RAS1_ERROR, "Using application's %s agent instead of builtin agent.", "readhist");
}

}  // namespace

unsigned int Novem_SetCapability(unsigned int bits) { return g_capabilities |= bits; }
unsigned int Novem_ClearCapability(unsigned int bits) { return g_capabilities &= ~bits; }
int Novem_QueryCapability(unsigned int bits) { return (g_capabilities & bits) == bits ? 1 : 0; }
unsigned int Novem_GetCapabilities() { return g_capabilities.load(); }

void Novem_RegisterAgentLoader(Novem_AgentLoader loader) { g_loader = loader; }
Novem_AgentLoader QGN_DefaultAgentLoader() { return DefaultLoader; }

void Novem_ShutdownOnSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int which = 0;
    sigwait(&signals, &which);
    Novem_Shutdown(0);
  }).detach();
}

int qgnmain(int argc, char** argv) {
  RAS1_DECLARE("QGN");
  Novem_InitializeFrameworkOnlyOnce();
  // The process's manager talks to the monitoring server over RPC.
  static RPC_RemoteManager* rpcManager = CreateRPC_RemoteManager(nullptr);
  if (rpcManager != nullptr && RemoteManager::GetManager() != rpcManager)
    RemoteManager::Install(rpcManager);
  // Requests that name another destination (SENDTO() get a connection of their own.
  RemoteManager::SetSendtoFactory([](const char* destination) -> RemoteManager* {
    return CreateRPC_RemoteManager(destination);
  });
  Novem_SetCapability(0xA7);
  Novem_SetCapability(0x10);
  Novem_SetAffinity("VUZ_FEAT_MISSING_TASK");

  Novem_AgentLoader loader = g_loader.load();
  if (loader == nullptr) {
    loader = QGN_DefaultAgentLoader();
    g_loader = loader;
  }
  if (PFM1_Run([&] { loader(); }) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Signal caught during LoadAgents()! Exiting server main routine.");
    return -1;
  }
  RegisterBuiltinTables();
  Vexo_create_probe_log();
  Novem_InitializeThresholdConfiguration();
  // The persisted situations, once the operations log can take their messages.
  if (Novem_AgentServices()->StartPersistedSituations() != 0)
    RAS1_TRACE(RAS1_ERROR, "Unable to create the persisted-situation manager.");
  Novem_AgentServices()->StartAutonomousMode();
  Novem_SetCapability(0x1000 | 0x10000 | 0x2000);
  return qbspsrvr(argc, argv);
}

int Novem_Shutdown(int takeOffline) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Shutting down agent remote manager.");
  RAS1_TRACE(RAS1_DETAIL, "Stopping main sample timer service.");
  while (JQRA_inhibit_timer() <= 0) {
  }
  Novem_StopHBTimer();
  Novem_SetShutdown(1);
  Novem_AgentServices()->StopAutonomousMode();
  if (takeOffline != 0) qrm_rnodests_TakeOffline();
  RPC_RemoteManager::exitConnectThread();
  RemoteManager* manager = RemoteManager::GetManager();
  if (auto* rpc = dynamic_cast<RPC_RemoteManager*>(manager)) rpc->EndConnectThreadAtShutdown();
  if (manager != nullptr) {
    manager->Shutdown(VEXO_ST_SHUTDOWN);
    manager->Drop();
  }
  QYS_Client_Shutdown();
  status__t st = 0;
  rpc__shutdown(&st);
  RAS1_TRACE(RAS1_DETAIL, "Novem_Shutdown exiting");
  return 0;
}
