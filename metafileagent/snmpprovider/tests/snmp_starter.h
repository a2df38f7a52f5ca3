// A test starter of the SNMP provider, doing at start what the SNMP library does for the
// older engine build until that library exists: an anchor of the SNMP provider type
// started stand-alone against the data collector (the double of tests/peers/datacollector/
// on loopback), its link, scheduler and automation server running; the network name and
// node community files loaded; the interest file's automatic start installed; the manager
// tables defined with discovery and traps on (QAVP_DefineSNMPmonitorSpec(anchor, 1, 1));
// the managed node list server block and the network monitoring server block published in
// the anchor, their queues read by the test (listServer(), netServer()); the metafiles the
// test names compiled before the automation server takes up the interest file's records;
// then the provider's pass, ended with QAVP_ImmediateDPshutdown, and the provider's clean-up.
// One start a process: the provider's main anchor is process-wide.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qtest/free_port.h"
#include "standalone_run.h"
#include "xdpudp/action_hooks.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/provider_environment.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/standalone_provider.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"

namespace snmp_test {

class SNMPProviderStarter {
 public:
  explicit SNMPProviderStarter(int collectorPort, std::vector<std::string> metafiles = {})
      : metafiles_(std::move(metafiles)) {
    QAV0_PutEnv("QAVP_COMMON_PROVIDER=N");
    QAV0_PutEnv("QAVP_ENABLE_DPLOG=N");
    QAV0_PutEnv("QAVP_AUTOMATION_SERVER=Y");
    QAV0_PutEnv("QAVP_DCH_HOST=127.0.0.1");
    QAV0_PutEnv(("QAVA_DCH_PORT=" + std::to_string(collectorPort)).c_str());
    int console = qtest::FreeLoopbackPort(SOCK_DGRAM) - QAVP_DP_SNMP;
    QAV0_PutEnv(("QAVP_DPCONSOLE_PORT=" + std::to_string(console)).c_str());
  }
  ~SNMPProviderStarter() { Stop(30000); }
  SNMPProviderStarter(const SNMPProviderStarter&) = delete;
  SNMPProviderStarter& operator=(const SNMPProviderStarter&) = delete;

  // Starts the provider; the anchor once the manager tables are defined and the
  // automation server may start, or null (why says what failed) within ms.
  DP_Anchor* Start(int ms, std::string* why) {
    thread_ = std::thread([this] { Run(); });
    xdpudp::testing::WaitUntil([this] { return ready_.load() || ended_.load(); }, ms);
    if (!ready_) {
      *why = failure_.empty() ? "the provider did not come up in time" : failure_;
      return nullptr;
    }
    return anchor_;
  }
  int defineResult() const { return defineResult_; }
  // The applications of the metafiles, in their order (null where one did not compile).
  const std::vector<ApplicationEntry*>& applications() const { return applications_; }
  ManagedNodeListServerBlock& listServer() { return listServer_; }
  NetManageServerBlock& netServer() { return netServer_; }

  // Ends the pass as a provider program does and joins it; false when it did not end.
  bool Stop(int ms) {
    if (!thread_.joinable()) return true;
    QAVP_ImmediateDPshutdown();
    if (!xdpudp::testing::WaitUntil([this] { return ended_.load(); }, ms)) {
      thread_.detach();
      return false;
    }
    thread_.join();
    return true;
  }

 private:
  void Run() {
    QAVP_SetDPprogramStart();
    xdpudp::RegisterRuntimeTable();
    xdpudp::AddSNMPManagerActionHooks();
    DP_Anchor* anchor = QAVP_StartupInitialization(0);
    if (anchor == nullptr) return Fail("the start-up initialization failed");
    anchor->DPtype = QAVP_DP_SNMP;
    strncpy(anchor->DPtypeName, QAVP_DPtypeName(QAVP_DP_SNMP), sizeof anchor->DPtypeName - 1);
    QAVP_SetupMainDPanchor(anchor);
    anchor->pManagedNodeListServer = &listServer_;
    anchor->pNetManageServer = &netServer_;
    if (QAVP_StartDataProviderEnvironment(anchor) == 0) {
      QAVP_ShutdownCleanUp(anchor, 0);
      QAVP_ReleaseGlobalResources(anchor, 0);
      return Fail("the provider environment (link, scheduler, automation server) did not start");
    }
    QAVP_LoadSNMPNetworkName();
    QAVP_LoadSNMPcommunityName();
    defineResult_ = QAVP_DefineSNMPmonitorSpec(anchor, 1, 1);
    for (const std::string& path : metafiles_) {
      int reason = 0;
      int already = 0;
      applications_.push_back(
          QAVP_ConstructApplDataModel(anchor, path.c_str(), -1, 0, &reason, &already, 1));
    }
    // What the start-up configuration's processing sets: the automation server goes on.
    anchor->StartupConfigProcessed = 1;
    anchor_ = anchor;
    ready_ = true;
    xdpudp::RunStandalonePass(anchor);
    QAVP_ShutdownSNMPManagedNodeListTask(anchor);
    anchor->pManagedNodeListServer = nullptr;
    anchor->pNetManageServer = nullptr;
    QAVP_ShutdownCleanUp(anchor, 0);
    QAVP_ReleaseGlobalResources(anchor, 0);
    QAVP_FreeSNMPNetworkNameList();
    QAVP_FreeSNMPcommunityNameList();
    ended_ = true;
  }
  void Fail(const char* why) {
    failure_ = why;
    ended_ = true;
  }

  std::thread thread_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> ended_{false};
  DP_Anchor* anchor_ = nullptr;
  int defineResult_ = -1;
  std::vector<std::string> metafiles_;
  std::vector<ApplicationEntry*> applications_;
  ManagedNodeListServerBlock listServer_;
  NetManageServerBlock netServer_;
  std::string failure_;
};

// The source "BASE" of a table "TABLE1" in a new application "ORDERS", active with the
// node name: the collector's requests for "node:ORDERSTABLE1AB" find it, as situations'
// requests find their subnode. Null when the model refused a piece.
inline SourceEntry* AddActiveSubnodeSource(DP_Anchor* anchor, const char* node) {
  ApplicationEntry* orders = QAVP_InitializeApplicationEntry(anchor, "ORDERS", 1, nullptr);
  TableEntry* table =
      orders != nullptr
          ? QAVP_InitializeTableEntry(orders, "TABLE1", nullptr, nullptr, nullptr, anchor->DPtype)
          : nullptr;
  SourceEntry* origin = table != nullptr ? QAVP_InitializeSourceEntry(anchor, table, "BASE",
                                                                      nullptr, nullptr, nullptr)
                                         : nullptr;
  if (origin == nullptr) return nullptr;
  QAV0_FreeStorage(&origin->pSourceNodeName);
  origin->pSourceNodeName = static_cast<char*>(QAV0_GetStorage(64));
  snprintf(origin->pSourceNodeName, 64, "%s", node);
  origin->SourceState = static_cast<int16_t>(QAVP_Active);
  return origin;
}

}  // namespace snmp_test
