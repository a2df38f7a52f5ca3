// The SNMP manager thread: the provider's threads started in their fixed order, the
// network monitor server run on this thread until the provider stops, then every thread
// stopped and joined before the discovery record and the lists are released.
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "discovery_trace.h"
#include "engine_adapter.h"
#include "icmp_check.h"
#include "manager_life.h"
#include "manager_settings.h"
#include "net_manage_queue.h"
#include "network_monitor.h"
#include "qavsnmp/discovery.h"
#include "qavsnmp/discovery_tasks.h"
#include "qavsnmp/provider.h"
#include "qavsnmp/trace_switches.h"
#include "qavsnmp/traps.h"
#include "xdpudp/anchor.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/snmp_name_files.h"

namespace {

RAS1_EPB manager_trace = {"QAVS_SNMPmanagerTask", __FILE__, "QAVS", 0, 0};

constexpr int kEnableDPlogEntry = 14;
constexpr int kTrapNotRequested = 107;
constexpr int kDiscoveryNotRequested = 106;
// How often the waits of the manager look at the engine's stop.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

using qavsnmp::ProviderTable;

bool Stopping(const DP_Anchor* anchor, const ProcessEntry* entry) {
  return anchor->JobTermination != 0 || entry->ThreadControl == QAVP_SHUTDOWN_PROCESS;
}

// A thread of the manager's, joined by it.
class ManagerThread {
 public:
  // False (traced with what) when the thread could not be made.
  bool Start(void (*routine)(NetworkConfigurationBlock*), NetworkConfigurationBlock* block,
             const char* what) {
    try {
      thread_ = std::thread(routine, block);
      return true;
    } catch (const std::system_error&) {
      QAVS_ERROR(manager_trace, "%s", what);
      return false;
    }
  }
  bool started() const { return thread_.joinable(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  ~ManagerThread() { Join(); }

 private:
  std::thread thread_;
};

class Manager {
 public:
  Manager(DP_Anchor* anchor, ProcessEntry* entry)
      : anchor_(anchor), entry_(entry), engine_(anchor, entry) {}

  void Run() {
    ReadSettings();
    QAVS_InitializeNCB(&engine_);
    block_ = QAVS_GetNCB();
    if (block_ == nullptr) {
      QAVS_ERROR(manager_trace,
                 "*****Error: NetworkConfigurationBlock unavailable. SNMP DP functions cannot "
                 "be performed.");
      return;
    }
    block_->pDPAB = &engine_;
    QAVP_LoadSNMPNetworkName();
    QAVP_LoadSNMPcommunityName();
    if (DefineApplication() && HasLocalNetworks()) {
      StartAndServe();
      Stop();
    }
    Release();
  }

 private:
  void ReadSettings() {
    namespace settings = qavsnmp::settings;
    trapOn_ = !settings::SaysNo(settings::kMonitorTrap) &&
              QAV0_QueryProductSpec(xdpudp::kEnableTrapEntry) != nullptr;
    discoveryOn_ = !settings::SaysNo(settings::kNetDiscovery) &&
                   QAV0_QueryProductSpec(xdpudp::kEnableDiscoveryEntry) != nullptr;
    bool enterprise = settings::SaysYes(settings::kDebugEnterprise);
    bool network = settings::SaysYes(settings::kDebugNetwork);
    bool route = settings::SaysYes(settings::kDebugRoute);
    bool trap = settings::SaysYes(settings::kDebugTrap);
    qavsnmp::SetDebugSwitches(enterprise, network, route, trap);
    if (enterprise)
      QAVS_ERROR(manager_trace, "----------Debug Discovery Enterprise in effect----------\n");
    if (network)
      QAVS_ERROR(manager_trace, "----------Debug Discovery Network in effect----------\n");
    if (route) QAVS_ERROR(manager_trace, "----------Debug Discovery Route in effect----------\n");
    if (trap) QAVS_ERROR(manager_trace, "----------Debug SNMP Monitor Trap in effect----------\n");
  }

  bool DefineApplication() {
    if (QAVP_DefineSNMPmonitorSpec(anchor_, discoveryOn_ ? 1 : 0, trapOn_ ? 1 : 0) != 0)
      return true;
    if (QAV0_QueryProductSpec(xdpudp::kProductCodeEntry) == nullptr) {
      QAVS_ERROR(manager_trace,
                 "*****Error! No SNMP system applications were defined. SNMP DP initialization "
                 "failed.\n");
      anchor_->JobTermination = 1;
    } else if (QAV0_QueryProductSpec(xdpudp::kEnableMIBstatusEntry) == nullptr ||
               anchor_->pMIBstatusSE == nullptr) {
      if (QAV0_QueryProductSpec(kEnableDPlogEntry) == nullptr) {
        QAVS_ERROR(manager_trace,
                   "Note: No SNMP system applications were defined. SNMP DP initialization "
                   "cannot continue.\n");
        anchor_->JobTermination = 1;
      } else {
        QAVS_ERROR(manager_trace, "Note: The only defined SNMP DP application is ZJGENT\n");
      }
    } else {
      QAVS_ERROR(manager_trace, "Note: SNMP DP application <%s> is defined\n", "SNMP-Manager");
    }
    return false;
  }

  bool HasLocalNetworks() {
    QAVS_RetrieveLocalNetworkInfo(block_);
    if (block_->pNE.load() != nullptr || block_->pRE.load() != nullptr) return true;
    QAVS_ERROR(manager_trace,
               "*****Error! No local network configuration information found. SNMP DP "
               "functions cannot be performed.");
    return false;
  }

  // Waits (in short slices that see the engine's stop) until done; false on the stop.
  template <typename Done>
  bool WaitUntil(Done done) {
    while (!done()) {
      if (Stopping(anchor_, entry_)) return false;
      std::this_thread::sleep_for(kStopPoll);
    }
    return true;
  }

  void StartAndServe() {
    // The engine's stop ends the probe's wait for the daemon too, and then no thread is
    // started.
    qavsnmp::ProbeIcmpDaemon([this] { return Stopping(anchor_, entry_); });
    if (Stopping(anchor_, entry_)) return;
    if (listServer_.Start(QAVS_ManagedNodeListServer, block_,
                          "----- Start ManagedNodeListServer failed"))
      WaitUntil([this] {
        return static_cast<ManagedNodeListServerBlock*>(anchor_->pManagedNodeListServer) != nullptr;
      });
    if (!WaitUntil([this] { return anchor_->StartupConfigProcessed != 0; })) return;
    engine_.ReadSNMPManagedNodeListConfigFile();
    bool started = true;
    if (trapOn_)
      started = trapMonitor_.Start(QAVS_SNMPtrapMonitorTask, block_,
                                   "----- Start SNMPtrapMonitorTask failed");
    else
      engine_.SendDPlogMessage(kTrapNotRequested, "");
    if (started && discoveryOn_) {
      QAVS_ReadNetConfigFromExt(block_);
      QAVS_ReadNetConfigSeedFile(block_);
      started =
          router_.Start(QAVS_DiscoverRouterTask, block_, "----- Start DiscoverRouterTask failed");
      if (started)
        started = network_.Start(QAVS_DiscoverNetworkTask, block_,
                                 "----- Start DiscoverNetworkTask failed");
    } else if (started) {
      engine_.SendDPlogMessage(kDiscoveryNotRequested, "");
    }
    if (!started) return;
    QAVS_DETAIL(manager_trace, ">>>>> SNMP Manager serves network monitoring\n");
    ServeUntilStop();
  }

  // The network monitor server on this thread; the engine's stop ends it. Meanwhile a
  // second thread hands the engine's network management requests over to the server.
  void ServeUntilStop() {
    netManage_ = std::make_unique<qavsnmp::engine::NetManageQueue>(anchor_);
    std::atomic<bool> served{false};
    std::thread watcher([this, &served] {
      while (!served.load() && !Stopping(anchor_, entry_))
        for (const qavsnmp::engine::NetManageOrder& order : netManage_->Take(kStopPoll))
          Forward(order);
      // What was queued before the withdrawal was accepted: it goes to the server too.
      for (const qavsnmp::engine::NetManageOrder& order : netManage_->Withdraw()) Forward(order);
      engine_.StopServer();
    });
    QAVS_NetworkMonitorServerTask(block_);
    served = true;
    watcher.join();
    FreeUntakenRequests();
  }

  void Forward(const qavsnmp::engine::NetManageOrder& order) {
    auto* request = new NetworkManageEntry;
    request->NetworkAddr = order.network;
    request->Action.store(order.action);
    request->Value = order.value;
    QAVP_EnqueueNetManageToServer(&engine_.server(), request);
  }

  // Requests the server got after its last look, before it saw the stop.
  void FreeUntakenRequests() {
    NetworkMonitorServer& server = engine_.server();
    std::lock_guard<std::mutex> hold(server.RequestLock);
    while (server.pRequests != nullptr) {
      NetworkManageEntry* request = server.pRequests;
      server.pRequests = request->pNextRequest;
      delete request;
    }
  }

  void Offline(ProviderTable table, const char* name) {
    if (!engine_.HasSourceEntry(table)) return;
    QAVS_DETAIL(manager_trace, "Taking the %s source off line\n", name);
    engine_.UpdateSourceEntryState(table, qavsnmp::kSourceInactive);
    engine_.QueueAndWaitDCHstatus(table);
  }

  void Stop() {
    // The threads' SNMP requests in flight end first, so that every thread joined below
    // (and every list task the engine waits for) sees its stop within a moment.
    engine_.EndWaits();
    engine_.ShutdownSNMPManagedNodeListTask();
    block_->NetworkShutdown.store(1, std::memory_order_release);
    listServer_.Join();
    if (trapMonitor_.started()) {
      trapMonitor_.Join();
      Offline(ProviderTable::kTrap, "TRAP");
    }
    if (discoveryOn_) {
      router_.Join();
      Offline(ProviderTable::kRouter, "ROUTER");
      network_.Join();
      Offline(ProviderTable::kNetSummary, "NETSUMMARY");
    }
    Offline(ProviderTable::kMibStatus, "MIBSTATUS");
    anchor_->pTrapSE = nullptr;
    anchor_->pRouterSE = nullptr;
    anchor_->pNetworkSE = nullptr;
    anchor_->pMIBstatusSE = nullptr;
  }

  void Release() {
    // Every thread of the manager's is joined; the detached ones are waited for by the
    // block's release.
    engine_.EndWaits();
    block_->NetworkShutdown.store(1, std::memory_order_release);
    listServer_.Join();
    trapMonitor_.Join();
    router_.Join();
    network_.Join();
    QAVS_CloseICMPdaemonSocket();
    QAVS_ReleaseNCB();
    QAVP_FreeSNMPNetworkNameList();
    QAVP_FreeSNMPcommunityNameList();
  }

  DP_Anchor* anchor_;
  ProcessEntry* entry_;
  qavsnmp::EngineAdapter engine_;
  NetworkConfigurationBlock* block_ = nullptr;
  bool trapOn_ = false;
  bool discoveryOn_ = false;
  ManagerThread listServer_;
  ManagerThread trapMonitor_;
  ManagerThread router_;
  ManagerThread network_;
  // The engine's network management queue while the network monitor server runs.
  std::unique_ptr<qavsnmp::engine::NetManageQueue> netManage_;
};

}  // namespace

void QAVS_SNMPmanagerTask(ProcessEntry* entry) {
  if (entry == nullptr) return;
  auto* life = static_cast<qavsnmp::ManagerLife*>(entry->TaskParm);
  DP_Anchor* anchor = entry->pDPAB;
  // Held for the manager's whole life.
  BSS1_GetLock(&entry->TerminationLock);
  {
    Manager manager(anchor, entry);
    manager.Run();
  }
  BSS1_ReleaseLock(&entry->TerminationLock);
  QAVS_ERROR(manager_trace, ">>>>> SNMP Manager process ended. Thread: %X\n",
             static_cast<unsigned>(entry->ThreadID));
  QAVP_ReleaseProcessResources(anchor, entry);
  if (life != nullptr) life->Ended();
}
