// The network list with 10,000 networks: adding them, and the longest match of one host
// address in each, against the kernel answering "ip route get" for the same addresses
// from a namespace's route table that holds those networks. The memory a /16 network
// takes (entry and its node arrays) is printed beside.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "discovery_fixture.h"
#include "qavsnmp/discovery.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"

namespace {

constexpr int kNetworks = 10000;

std::string Network(int i) {
  return "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0";
}
std::string Host(int i) {
  return "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".7";
}

void FillBlock(qavsnmp::testing::DiscoveryFixture& fixture) {
  for (int i = 0; i < kNetworks; ++i) fixture.AddNetwork(Network(i).c_str(), "255.255.255.0");
}

void BM_AddNetworks(benchmark::State& state) {
  for (auto _ : state) {
    qavsnmp::testing::DiscoveryFixture fixture(false);
    FillBlock(fixture);
    if (fixture.block->TotalNet != kNetworks) return state.SkipWithError("networks were lost");
  }
}
BENCHMARK(BM_AddNetworks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LongestMatch(benchmark::State& state) {
  qavsnmp::testing::DiscoveryFixture fixture(false);
  FillBlock(fixture);
  // A wider network over all of them, so every look-up weighs two candidates.
  fixture.AddNetwork("10.0.0.0", "255.0.0.0");
  std::vector<uint32_t> hosts;
  for (int i = 0; i < kNetworks; ++i) hosts.push_back(qavsnmp::testing::Ip(Host(i).c_str()));
  for (auto _ : state) {
    for (uint32_t& host : hosts) {
      NetworkEntry* found = QAVS_LocateMyNetwork(&host);
      if (found == nullptr || found->NetMask != static_cast<int32_t>(0xFFFFFF00u))
        return state.SkipWithError("a look-up missed its /24");
    }
  }
  state.counters["bytes_per_16_network"] =
      static_cast<double>(sizeof(NetworkEntry) + 65535 * (1 + 3 * sizeof(uint16_t)));
}
BENCHMARK(BM_LongestMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

struct RouteTable {
  qtest::NetworkNamespace ns{"bnl"};
  std::string getBatch;
  std::string error;

  RouteTable() {
    if (!ns.ok()) {
      error = ns.error();
      return;
    }
    std::string dir = qbench::ScratchDirectory("bench_network_list");
    std::string addBatch = dir + "/add";
    getBatch = dir + "/get";
    std::ofstream add(addBatch);
    std::ofstream get(getBatch);
    for (int i = 0; i < kNetworks; ++i) {
      add << "route add " << Network(i) << "/24 dev v0\n";
      get << "route get " << Host(i) << "\n";
    }
    add << "route add 10.0.0.0/8 dev v0\n";
    add.close();
    get.close();
    if (!ns.Run("ip link add v0 type veth peer name w0 && ip link set v0 up && ip link set w0 up"))
      error = "veth pair could not be made";
    else if (!ns.Run("ip -batch " + addBatch))
      error = "the route table could not be filled";
  }
};

void BM_IpRouteGet(benchmark::State& state) {
  static RouteTable table;
  if (!table.error.empty()) return state.SkipWithError(table.error.c_str());
  for (auto _ : state) {
    if (!table.ns.Run("ip -batch " + table.getBatch + " > /dev/null"))
      return state.SkipWithError("ip route get failed");
  }
}
BENCHMARK(BM_IpRouteGet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"10,000 longest-match look-ups: network list / ip route get", "BM_LongestMatch",
              "BM_IpRouteGet"},
             {"10,000 networks added / 10,000 routes looked up by ip route get", "BM_AddNetworks",
              "BM_IpRouteGet"}})
