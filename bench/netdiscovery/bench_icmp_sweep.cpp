// A whole-network node check of a /24 in a network namespace with 10 answering hosts:
// the time it takes and the hosts it finds, against fping sweeping the same network with
// the same wait in the same run. The check waits once per batch of 15 hosts at least, as
// its design has it; fping waits for all hosts at once. The ping source (the figure of
// bench_ping_sweep) sweeps the same hosts as its node list in the same run, with its own
// three waits of 2 s for each silent host, side by side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "discovery_fixture.h"
#include "gnxhost_ping/ping_query_class.h"
#include "icmp_check.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/network_namespace.h"

namespace {

using namespace qavsnmp::testing;

constexpr int kWaitMs = 500;

struct Sweep {
  qtest::NetworkNamespace pinger{"bis"};
  qtest::NetworkNamespace answering{"bia"};
  std::string error;
  Sweep() {
    if (!pinger.ok() || !answering.ok()) {
      error = pinger.ok() ? answering.error() : pinger.error();
      return;
    }
    if (!qtest::ConnectNamespaces(pinger, "eth0", answering, "p0") ||
        !pinger.Run("ip addr add 10.65.0.254/24 dev eth0")) {
      error = "the veth pair could not be made";
      return;
    }
    for (int host = 1; host <= 10; ++host)
      if (!answering.Run("ip addr add 10.65.0." + std::to_string(host * 7) + "/24 dev p0"))
        error = "addresses";
  }
};

Sweep& TheSweep() {
  static Sweep sweep;
  return sweep;
}

void BM_NodeCheckSweep(benchmark::State& state) {
  Sweep& sweep = TheSweep();
  if (!sweep.error.empty()) return state.SkipWithError(sweep.error.c_str());
  QAV0_PutEnv("QAVP_SNMP_USE_ICMPD=N");
  DiscoveryFixture fixture(false);
  NetworkEntry* entry = fixture.AddNetwork("10.65.0.0", nullptr);
  int found = 0;
  for (auto _ : state) {
    qtest::EnterNetworkNamespace inside(sweep.pinger);
    std::thread([&] { found = QAVS_CheckActiveNode(0, 0, 1, entry, nullptr, kWaitMs, 1); }).join();
  }
  state.counters["hosts_found"] = found;
}
// Each sweep waits out the silent hosts: one sweep, two with QUENDAL_BENCH_LONG.
const int kSweeps = qbench::ShortOrLong(1, 2);
BENCHMARK(BM_NodeCheckSweep)->Iterations(kSweeps)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Fping(benchmark::State& state) {
  Sweep& sweep = TheSweep();
  if (!sweep.error.empty()) return state.SkipWithError(sweep.error.c_str());
  int found = 0;
  for (auto _ : state) {
    std::string output;
    if (!sweep.pinger.Run(
            "fping -a -q -r 0 -t " + std::to_string(kWaitMs) + " -g 10.65.0.0/24; true", &output))
      return state.SkipWithError("fping did not run (Debian package fping)");
    found = 0;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) found += line.rfind("10.65.0.", 0) == 0;
  }
  state.counters["hosts_found"] = found;
}
BENCHMARK(BM_Fping)->Iterations(kSweeps)->UseRealTime()->Unit(benchmark::kMillisecond);

// One round of the ping source over the /24's 254 hosts.
void BM_PingSourceSweep(benchmark::State& state) {
  Sweep& sweep = TheSweep();
  if (!sweep.error.empty()) return state.SkipWithError(sweep.error.c_str());
  const std::string dir = qbench::ScratchDirectory("bench-icmp-ping");
  if (dir.empty()) return state.SkipWithError("no directory for the node list");
  constexpr size_t kHosts = 254;
  {
    std::ofstream list(dir + "/nodes.lst");
    for (size_t host = 1; host <= kHosts; ++host) list << "10.65.0." << host << "\n";
    std::ofstream(dir + "/nodes.cfg") << "nodes.lst\n";
  }
  setenv("XDP_NETMAN_HOTLIST_CONFIG_FILE", (dir + "/nodes.cfg").c_str(), 1);
  if (std::getenv("QUENDAL_LIB_DIR") == nullptr)
    setenv("QUENDAL_LIB_DIR", QUENDAL_BUILD_LIB_DIR, 1);
  qtest::EnterNetworkNamespace inside(sweep.pinger);
  if (!inside.entered()) return state.SkipWithError("setns into the pinger's namespace failed");
  int found = 0;
  for (auto _ : state) {
    gnxhost::PingQueryClass query("XDP", "Ping_Sweep");
    if (!qbench::Require(state, query.nodeListCount() == 1, "the node list was not loaded")) break;
    // A round that has not ended in minutes has hung.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      auto nodes = query.nodeList(0).snapshot();
      done = nodes.size() == kHosts;
      for (const auto& node : nodes) done = done && node.rounds >= 1;
      found = 0;
      for (const auto& node : nodes) found += node.online;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!qbench::Require(state, done, "the round did not end in time")) break;
  }
  state.counters["hosts_found"] = found;
}
BENCHMARK(BM_PingSourceSweep)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The ping source's round is long (24 s here), so it runs once; the pair's figure is the
// time per round.
QBENCH_MAIN_WAITS({{"sweep of a /24 with 10 answering hosts: node check / fping",
                    "BM_NodeCheckSweep", "BM_Fping"},
                   {"hosts found: node check / fping", "BM_NodeCheckSweep", "BM_Fping",
                    "hosts_found", "hosts_found"},
                   {"sweep of a /24 with 10 answering hosts: node check / ping source",
                    "BM_NodeCheckSweep/iterations:" + std::to_string(kSweeps),
                    "BM_PingSourceSweep/iterations:1"},
                   {"hosts found: node check / ping source",
                    "BM_NodeCheckSweep/iterations:" + std::to_string(kSweeps),
                    "BM_PingSourceSweep/iterations:1", "hosts_found", "hosts_found"}})
