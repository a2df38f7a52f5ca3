// Nodes polled per minute by one managed node list of 10 addresses (50 with
// QUENDAL_BENCH_LONG) in network namespaces (all answer ICMP, every other one runs snmpd:
// one agent answering on all their addresses), against a loop of snmpget and fping over the
// same addresses with the same waits, in the same run. The list task polls its nodes one
// after another: a GET of sysServices (and sysDescr once) and, for a host without an agent,
// up to three ICMP checks of 2 s; a run ends when every node has had its first row.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_requests.h"
#include "engine_services.h"
#include "node_list_task.h"
#include "qavsnmp/discovery.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "xdpudp/product_profile.h"

namespace {

using Clock = std::chrono::steady_clock;

int Nodes() { return qbench::ShortOrLong(10, 50); }
const int kNodes = Nodes();
bool RunsAgent(int host) { return host % 2 == 1; }
std::string Address(int host) { return "10.69.1." + std::to_string(host); }

struct Lab {
  qtest::NetworkNamespace monitor{"bmnm"};
  qtest::NetworkNamespace hosts{"bmnh"};
  std::unique_ptr<qtest::ChildProcess> agent;
  std::string directory;
  std::string error;

  Lab() {
    if (!monitor.ok() || !hosts.ok()) {
      error = monitor.ok() ? hosts.error() : monitor.error();
      return;
    }
    if (!qtest::ConnectNamespaces(monitor, "eth0", hosts, "p0") ||
        !monitor.Run("ip addr add 10.69.1.254/24 dev eth0") ||
        // Reverse look-ups fail at once instead of waiting for an unreachable name server.
        !monitor.Run("ip route add unreachable default metric 1")) {
      error = "the namespaces' link and routes";
      return;
    }
    std::string listen;
    for (int host = 1; host <= kNodes; ++host) {
      if (!hosts.Run("ip addr add " + Address(host) + "/24 dev p0")) error = "the hosts";
      if (RunsAgent(host)) listen += (listen.empty() ? "udp:" : ",udp:") + Address(host) + ":161";
    }
    if (!error.empty()) return;
    directory = qbench::ScratchDirectory("bench-managed-nodes");
    std::string config = directory + "/snmpd.conf";
    std::ofstream(config) << "rocommunity public\nsysServices 72\nsysDescr Bench host\n";
    agent = std::make_unique<qtest::ChildProcess>(
        hosts.Exec({"snmpd", "-f", "-Lo", "-C", "-c", config, listen}),
        std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + directory}, directory);
    if (agent->WaitFor("NET-SNMP version", 10).empty())
      error = "snmpd did not start (Debian package snmpd): " + agent->seen();
  }
  ~Lab() {
    if (agent != nullptr) agent->Finish(2, SIGTERM);
  }
};

Lab& TheLab() {
  static Lab lab;
  return lab;
}

// The list's engine: SNMP through the older engine build's requests, rows counted per
// address.
class CountingEngine : public qavsnmp::EngineServices {
 public:
  int Polled() {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(polled_.size());
  }
  void MoveNodeListRow(int, int control, const char* row, int length) override {
    if (control == qavsnmp::kDeleteRow) return;
    std::string text(row, static_cast<size_t>(length));
    size_t first = text.find(';');
    std::lock_guard<std::mutex> hold(lock_);
    polled_.insert(text.substr(first + 1, text.find(';', first + 1) - first - 1));
  }
  int OpenNodeListSource(const std::string&) override { return 1; }
  std::vector<int> NodeListAttributeLengths() override { return {}; }
  void CloseNodeListSource(int) override {}
  qavsnmp::MibValue RetrieveOneMIBvariable(int socket, uint32_t number, uint32_t agent,
                                           const std::string& community,
                                           const std::string& oid) override {
    return qavsnmp::engine::RetrieveOneVariable(socket, number, agent, community, oid);
  }
  std::string LocateSNMPnodeCommunityName(uint32_t) override { return ""; }
  bool HasSourceEntry(qavsnmp::ProviderTable) override { return false; }
  void MoveDataToDCH(qavsnmp::ProviderTable, int, const char*, int) override {}
  void UpdateSourceEntryState(qavsnmp::ProviderTable, int) override {}
  void QueueAndWaitDCHstatus(qavsnmp::ProviderTable) override {}
  bool TrapRedirectionRequested() override { return false; }
  void ClearTrapRedirection() override {}
  std::vector<std::string> TrapRedirectionSources() override { return {}; }
  bool MoveDataToRedirectedSource(const std::string&, const char*, int) override { return false; }
  void SendDPlogMessage(int, const std::string&) override {}
  void SendDPlogMessageWithoutAnchor(int, const std::string&) override {}
  void ConsoleMessage(const std::string&, const std::string&, const std::string&) override {}
  std::string LocateSNMPnetworkSymbolicName(uint32_t) override { return ""; }
  std::string LocateAttributeByOID(const std::string&) override { return ""; }
  std::string RetrieveNextInstance(uint32_t, const std::string&, const std::string&,
                                   const std::string&) override {
    return "";
  }
  void EmitSNMPtrap(const std::string&) override {}
  void ReadSNMPManagedNodeListConfigFile() override {}
  void ShutdownSNMPManagedNodeListTask() override {}
  int CheckManagedNodeFilters(uint32_t) override { return 0; }
  void AutoStartMIBcollection(uint32_t) override {}
  NetworkMonitorServer* NetMonServer() override { return nullptr; }
  void ClearNetMonServer() override {}
  bool HasNetNodeSourceTemplate() override { return false; }
  int OpenNetworkSource(const std::string&) override { return 0; }
  int ChangeNetworkSourceState(int, int state) override { return state; }
  void MoveNetworkNodeRow(int, const char*, int) override {}

 private:
  std::mutex lock_;
  std::set<std::string> polled_;
};

void BM_ManagedNodeList(benchmark::State& state) {
  Lab& lab = TheLab();
  if (!lab.error.empty()) return state.SkipWithError(lab.error.c_str());
  setenv("QAVP_SNMP_GET_INIT_WAIT", "1", 1);
  setenv("QAV_DP_HOSTNAME", "10.69.1.254", 1);
  QAV0_InitializeProductSpec("", 1);
  for (auto _ : state) {
    CountingEngine engine;
    QAVS_InitializeNCB(&engine);
    NetworkConfigurationBlock* block = QAVS_GetNCB();
    if (block == nullptr) return state.SkipWithError("no discovery block");
    block->pDPAB = &engine;
    ManagedNodeListEntry list;
    list.ListName = "Bench";
    list.NodeCapacity = kNodes;
    list.pNodes = std::make_unique<ManagedNodeArray[]>(kNodes);
    for (int host = 1; host <= kNodes; ++host) {
      auto& in = reinterpret_cast<sockaddr_in&>(list.pNodes[host - 1]);
      in.sin_family = AF_INET;
      inet_pton(AF_INET, Address(host).c_str(), &in.sin_addr);
    }
    list.NodeCount = kNodes;
    list.ChangeFlag = 1;
    auto begin = Clock::now();
    std::thread task;
    {
      qtest::EnterNetworkNamespace inside(lab.monitor);
      if (!inside.entered()) return state.SkipWithError("setns into the monitor's namespace");
      task = std::thread([&] { QAVS_ManagedNodeListTask(&list, block); });
    }
    auto deadline = begin + std::chrono::minutes(5);
    while (engine.Polled() < kNodes && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    int polled = engine.Polled();
    std::atomic_ref<int32_t>(list.TaskStop).store(1);
    block->NetworkShutdown = 1;
    task.join();
    QAVS_ReleaseNCB();
    if (polled < kNodes) return state.SkipWithError("not every node was polled within 5 minutes");
    state.SetIterationTime(seconds);
    state.counters["nodes_per_minute"] = kNodes * 60.0 / seconds;
  }
}
BENCHMARK(BM_ManagedNodeList)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same polls from the shell: sysServices by snmpget (1 s, no retry), then for a host
// without an agent fping with three tries of 2 s.
void BM_SnmpgetAndFping(benchmark::State& state) {
  Lab& lab = TheLab();
  if (!lab.error.empty()) return state.SkipWithError(lab.error.c_str());
  std::string loop = "for h in $(seq 1 " + std::to_string(kNodes) +
                     "); do a=10.69.1.$h; "
                     "snmpget -v1 -c public -t 1 -r 0 -Oqv $a 1.3.6.1.2.1.1.7.0 >/dev/null 2>&1 "
                     "|| fping -q -r 2 -B 1 -t 2000 $a >/dev/null 2>&1; done; "
                     "command -v snmpget >/dev/null && command -v fping >/dev/null";
  for (auto _ : state) {
    auto begin = Clock::now();
    if (!qtest::RunProgram(lab.monitor.Exec({"sh", "-c", loop}), "", 600).has_value())
      return state.SkipWithError("snmpget and fping are needed (Debian packages snmp, fping)");
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetIterationTime(seconds);
    state.counters["nodes_per_minute"] = kNodes * 60.0 / seconds;
  }
}
BENCHMARK(BM_SnmpgetAndFping)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

QBENCH_MAIN_WAITS(
    {{"nodes polled per minute, one list of addresses (half with snmpd): list task / "
      "snmpget and fping",
      "BM_ManagedNodeList", "BM_SnmpgetAndFping", "nodes_per_minute", "nodes_per_minute",
      qbench::Better::kHigher}})
