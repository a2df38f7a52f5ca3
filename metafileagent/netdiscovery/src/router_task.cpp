// The router task: restore, broadcast and listen at its start; then router reports, RIP
// listening, route-table walks and the liveness scan on their schedules.
#include <arpa/inet.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>

#include "discovery_trace.h"
#include "engine_services.h"
#include "icmp_check.h"
#include "network_routers.h"
#include "qavsnmp/discovery_tasks.h"
#include "router_tasks.h"
#include "task_checks.h"
#include "task_clock.h"
#include "xdpudp/local_host.h"

namespace {

// Runs the router task from start to shutdown. QAVS_DiscoverRouterTask restores and discovers
// once, then loops in 30-second passes that decide by clock and counters whether to report,
// listen, start a walk or scan. StartWalk hands the route-table walk to a thread of its own, while
// ScanRouterLiveness runs inside the task and uses its SNMP session. SNMProuterTaskActive keeps a
// second walk from starting while the flag is set.
RAS1_EPB router_task_trace = {"QAVS_DiscoverRouterTask", __FILE__, "QAVS", 0, 0};

constexpr int kStartMessage = 104;
constexpr int64_t kPassSeconds = 30;
constexpr int64_t kLongestReportInterval = 3600;
constexpr int kWalkEvery = 8;
constexpr int kListenEvery = 4;
constexpr int kPassesPerScan = 3;
constexpr int kRouterPingWaitMs = 3000;
constexpr uint8_t kInteger = 0x02;

// The status the scan finds for one router; none when the provider's stop cut the check
// short, so that the router keeps the status it had.
std::optional<int32_t> CheckRouter(NetworkConfigurationBlock* block, RouterEntry* router,
                                   NetworkEntry* network, qavsnmp::SnmpSession& session) {
  // A router without a usable home network counts as off-line without any traffic being sent.
  if (network == nullptr || qavsnmp::ExcludedNetwork(network)) return QAVS_ROUTER_OFFLINE;
  if (qavsnmp::NodeCheckOf(block)(router->RouterAddr, 0, 0, network, nullptr, kRouterPingWaitMs,
                                  0) > 0) {
    QAVS_ROUTE_DETAIL(router_task_trace, "Router %s is online\n", router->RouterAddrString);
    return QAVS_ROUTER_ONLINE;
  }
  QAVS_ROUTE_DETAIL(router_task_trace,
                    "Router %s did not respond to ping, attempting SNMP Get request...\n",
                    router->RouterAddrString);
  // A community known for this node goes first, then the block's default; with neither, the
  // request carries an empty one.
  std::string community = block->pDPAB->LocateSNMPnodeCommunityName(router->RouterAddr);
  if (community.empty() && block->Community != nullptr) community = block->Community;
  qavsnmp::MibValue value =
      block->pDPAB->RetrieveOneMIBvariable(session.socket, ++session.requestNumber,
                                           router->RouterAddr, community, qavsnmp::kSysServices);
  if (value.stopped) return std::nullopt;
  // An INTEGER reply shows that the agent answers; the value itself does not matter.
  return value.type == kInteger ? QAVS_ROUTER_ONLINE : QAVS_ROUTER_OFFLINE;
}

void StartWalk(NetworkConfigurationBlock* block, qavsnmp::TaskClock& clock) {
  uint16_t idle = 0;
  // Only the caller that changes the flag from 0 to 1 starts a walk; others skip this turn.
  if (!block->SNMProuterTaskActive.compare_exchange_strong(idle, 1)) {
    QAVS_ROUTE_DETAIL(router_task_trace, "Start DiscoverRouterViaSNMP task bypassed at %X\n",
                      static_cast<unsigned>(clock.Now()));
    return;
  }
  std::string error;
  if (!qavsnmp::StartCountedThread(block, &QAVS_DiscoverRouterViaSNMP, &error)) {
    // No thread exists to clear the flag after a failed start, and leaving it set would block
    // later walks.
    block->SNMProuterTaskActive.store(0, std::memory_order_release);
    QAVS_ERROR(router_task_trace,
               "*****Discover Router via SNMP task creation failed. ErrorText <%s>\n",
               error.c_str());
  }
}

}  // namespace

namespace qavsnmp {

int64_t RouterReportInterval(const NetworkConfigurationBlock* block) {
  // A NetDataTTL of 600 gives 600 and 7200 gives 3600.
  return block->NetDataTTL <= kLongestReportInterval ? block->NetDataTTL : kLongestReportInterval;
}

// The list lock is held just to fetch the head, so discovery can append while the scan waits on
// the network; routers added behind the current one are still reached.
void ScanRouterLiveness(NetworkConfigurationBlock* block, SnmpSession& session) {
  RouterEntry* router = nullptr;
  {
    std::lock_guard<std::mutex> list(block->RouterListLock);
    router = block->pRE.load(std::memory_order_acquire);
  }
  for (; router != nullptr && !qavsnmp::ShuttingDown(block);
       router = router->pNextRE.load(std::memory_order_acquire)) {
    int32_t before = 0;
    {
      std::lock_guard<std::mutex> hold(router->EntryLock);
      before = router->RouterStatus;
    }
    if (before == QAVS_ROUTER_VERIFY) continue;
    NetworkEntry* network = qavsnmp::RouterHomeNetwork(router);
    // The checks run without the router's lock: they wait on the network.
    std::optional<int32_t> checked = CheckRouter(block, router, network, session);
    // The provider is stopping: the scan ends here and this router's status is not overwritten.
    if (!checked) break;
    int32_t status = *checked;
    {
      std::lock_guard<std::mutex> hold(router->EntryLock);
      router->RouterStatus = status;
    }
    // Reports changes only, and after EntryLock is released, because the report takes that lock
    // again.
    if (status != before) QAVS_UpdateRouterInfoToDCH(block, router);
  }
}

}  // namespace qavsnmp

void QAVS_DiscoverRouterTask(NetworkConfigurationBlock* block) {
  if (block == nullptr) return;
  qavsnmp::TaskClock& clock = qavsnmp::ClockOf(block);
  qavsnmp::EngineServices* engine = block->pDPAB;
  int error = 0;
  sockaddr_in local{};
  qavsnmp::SnmpSession session;
  session.socket = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&local),
                                        1, &error, 0);
  if (engine != nullptr) engine->SendDPlogMessage(kStartMessage, "");
  // Restoring comes before the loop because its first pass already writes the router
  // configuration.
  QAVS_ReadRouterConfigFromExt(block);
  QAVS_DiscoverRoutesViaBroadcast(block);
  QAVS_ListenRouterUpdates(block);
  // Zero makes both the report and the check due in the first pass.
  int64_t nextReport = 0;
  int64_t nextCheck = 0;
  int sequence = 0;
  int pass = 0;
  do {
    int64_t now = clock.Now();
    if (now >= nextReport) {
      QAVS_UpdateRouterInfoToDCH(block, nullptr);
      QAVS_WriteRouterConfigToExt(block);
      nextReport = now + qavsnmp::RouterReportInterval(block);
    }
    if (now >= nextCheck && !qavsnmp::ShuttingDown(block)) {
      // Turns 0, 8, 16 start a walk and turns 0, 4, 8, 12 listen.
      if (sequence % kWalkEvery == 0) StartWalk(block, clock);
      if (sequence % kListenEvery == 0) QAVS_ListenRouterUpdates(block);
      sequence += 1;
      // Reads the clock again, so the interval runs from the end of the listening and not from the
      // start of the pass.
      nextCheck = clock.Now() + block->CheckNetworkInterval;
    }
    if (qavsnmp::ShuttingDown(block)) break;
    // The scan runs on every fourth pass: the counter reaches 4, exceeds 3 and restarts at 0. That
    // is about 120 seconds of sleep between scans.
    if (++pass > kPassesPerScan) {
      pass = 0;
      qavsnmp::ScanRouterLiveness(block, session);
    }
    if (!qavsnmp::SleepUnlessShutdown(block, kPassSeconds)) break;
  } while (engine != nullptr && engine->HasSourceEntry(qavsnmp::ProviderTable::kRouter));
  block->SNMProuterTaskActive.store(0, std::memory_order_release);
  if (session.socket >= 0) close(session.socket);
  QAVS_CloseRouterPort();
}
