// The SNMP data provider's start, run by the metafile engine on a thread of its own: a
// second engine instance of the older build, the manager thread, the console service
// until the provider stops, then the engine's release. It returns to its caller, which
// joins the thread; nothing unwinds a thread from inside it. Under a host (common-provider
// mode) the instance is published for the host while it runs, and the host stops it.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>

#include "discovery_trace.h"
#include "host_hold.h"
#include "manager_life.h"
#include "manager_settings.h"
#include "qavsnmp/provider.h"
#include "qavsnmp/traps.h"
#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/no_data_status.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_environment.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/startup.h"

namespace {

RAS1_EPB start_trace = {"QAVS_StartSNMPDataProvider", __FILE__, "QAVS", 0, 0};

// What the start returns once the provider has run (or was refused its type).
void* const kProviderEnded = reinterpret_cast<void*>(static_cast<intptr_t>(1));

// The console's load-trap-configuration command reloads the configured file.
void LoadTrapConfiguration(ProcessEntry*) { QAVS_LoadTrapConfigurationFile(nullptr); }

// The engine's link ends last of its tasks; its handle goes with it. The release waits for
// that (within a bound) rather than free a handle a task of the link still reads.
void WaitForTheLink(DP_Anchor* anchor) {
  constexpr auto kLinkEndBound = std::chrono::seconds(30);
  auto deadline = std::chrono::steady_clock::now() + kLinkEndBound;
  while (static_cast<DCHcomm*>(anchor->CommHandle) != nullptr &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (static_cast<DCHcomm*>(anchor->CommHandle) != nullptr)
    QAVS_ERROR(start_trace, "***** the SNMP DP link did not end within %d s (%d tasks)\n",
               static_cast<int>(kLinkEndBound.count()), static_cast<int>(anchor->ProcessCount));
}

void* Start(const int32_t* dpType) {
  namespace settings = qavsnmp::settings;
  const bool common = settings::SaysYes(settings::kCommonProvider);
  const int32_t type = dpType != nullptr ? *dpType : -1;
  qavsnmp::SaveProviderType(type);
  if (type != QAVP_DP_SNMP) {
    QAVS_ERROR(start_trace, "*****Invalid SNMP input DP type %d, Exiting!\n", type);
    return kProviderEnded;
  }
  // The engine instance's runtime routines, then the SNMP worker, the automatic MIB
  // starts, the MIBSTATUS refresh, the node list requests and trap emission, before any of
  // its servers runs.
  QAVP_RegisterRuntimeTable();
  QAVP_AddSNMPManagerActionHooks();
  // Outside common-provider mode the instance reaches the data collector over its own
  // link, as a provider program of its own does; inside it, through its host.
  if (!common) QAVP_SetDPprogramStart();
  DP_Anchor* anchor = QAVP_StartupInitialization(common ? 1 : 0);
  if (anchor == nullptr) {
    QAVS_ERROR(start_trace, "QAVP_StartupInitialization failed\n");
    return nullptr;
  }
  anchor->DPtype = QAVP_DP_SNMP;
  strncpy(anchor->DPtypeName, "SNMP", sizeof(anchor->DPtypeName) - 1);
  QAVP_SetupMainDPanchor(anchor);
  qavsnmp::ManagerLife life;
  if (QAVP_StartDataProviderEnvironment(anchor) != 0) {
    if (anchor->MetaServerActive == 0) QAVP_ProcessStartUpConfig(anchor);
    life.Started();
    if (QAVP_CreateProcess(anchor, QAVP_DP_SNMP, &life, QAVS_SNMPmanagerTask, 0, nullptr) != 0) {
      if (common) qavsnmp::PublishForHost(anchor);
      QAVP_ConsoleService(anchor, LoadTrapConfiguration);
      // However the console ended, the provider is stopping: the manager sees it.
      anchor->JobTermination = 1;
    } else {
      life.Ended();
      QAVS_ERROR(start_trace, "***** SNMP manager process startup failed.\n");
    }
    life.WaitUntilEnded();
    WaitForTheLink(anchor);
    qavsnmp::WithdrawForHost(common);
  }
  QAVP_ReleaseGlobalResources(anchor, 0);
  QAVP_ReleaseNoDataStatusArray();
  return kProviderEnded;
}

}  // namespace

extern "C" void* QAVS_StartSNMPDataProvider(void* dpType) {
  try {
    return Start(static_cast<const int32_t*>(dpType));
  } catch (const std::exception& error) {
    QAVS_ERROR(start_trace, "***** SNMP DP start ended by <%s>\n", error.what());
  } catch (...) {
    QAVS_ERROR(start_trace, "***** SNMP DP start ended by an unknown exception\n");
  }
  return kProviderEnded;
}

extern "C" void* QAVS_SNMPDataProviderAnchor() { return qavsnmp::AnchorForHost(); }

extern "C" int QAVS_StopSNMPDataProvider() { return qavsnmp::StopForHost() ? 0 : 1; }
