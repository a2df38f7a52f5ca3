// Routes per second of the route-table walk from snmpd holding 1,000 routes in a router
// namespace, against snmpwalk (SNMPv1 GETNEXT) and snmpbulkwalk (SNMPv2c GETBULK) of
// ipRouteTable on the same agent. The walk runs without its pauses between windows.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "discovery_fixture.h"
#include "qavsnmp/discovery_tasks.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "router_tasks.h"
#include "snmp_engine.h"
#include "xdpudp/storage.h"

namespace {

// Links two network namespaces once, fills the router side with routes and an snmpd, and then
// times three readers of that table from the host side. The namespace pair is built by whichever
// benchmark runs first and shared by the others, so a set-up failure is kept in its error string
// and each benchmark skips with it. The in-process walk opens its own socket in the host
// namespace, while the two command-line walks go through one helper that runs a shell command
// there. All three report routes_per_second, the figure they are compared by.
constexpr int kRoutes = 1000;
constexpr const char* kRouter = "10.70.0.1";

struct RouterNamespace {
  qtest::NetworkNamespace host{"brwh"};
  qtest::NetworkNamespace router{"brwr"};
  std::unique_ptr<qtest::ChildProcess> snmpd;
  std::string error;

  RouterNamespace() {
    if (!host.ok() || !router.ok()) {
      error = host.ok() ? router.error() : host.error();
      return;
    }
    std::string dir = qbench::ScratchDirectory("bench_route_walk");
    std::ofstream batch(dir + "/routes");
    for (int i = 0; i < kRoutes; ++i)
      batch << "route add 10." << 100 + i / 250 << "." << i % 250 << ".0/24 via 10.70.0.9\n";
    // ip opens this file by name further down, so the buffered tail has to be on disk by then.
    batch.close();
    std::ofstream(dir + "/agent.conf") << "rocommunity public\n";
    // The order matters and the chain stops at the first failure: addresses need the link, and the
    // routes need the router's addresses, because the kernel refuses a gateway it cannot reach.
    if (!qtest::ConnectNamespaces(host, "eth0", router, "r0") ||
        !host.Run("ip addr add 10.70.0.2/24 dev eth0") ||
        !router.Run("ip addr add 10.70.0.1/24 dev r0 && ip addr add 10.70.0.9/24 dev r0 && ip link "
                    "set lo up") ||
        !router.Run("ip -batch " + dir + "/routes")) {
      error = "the router namespace could not be made";
      return;
    }
    // Its log goes to a file: a pipe nobody reads while the benchmarks run would fill up
    // and stop the agent.
    const std::string log = dir + "/snmpd.log";
    snmpd = std::make_unique<qtest::ChildProcess>(
        router.Exec({"snmpd", "-f", "-Lf", log, "-C", "-c", dir + "/agent.conf", "udp:161"}),
        std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + dir}, dir);
    bool started = false;
    // Up to 100 looks, 100 ms apart, so about 10 s. The log is reopened each time, and one that
    // does not exist yet simply yields no lines.
    for (int wait = 0; wait < 100 && !started; ++wait) {
      std::ifstream text(log);
      std::string line;
      while (std::getline(text, line)) started = started || line.find("NET-SNMP version") == 0;
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!started) error = "snmpd did not start (Debian package snmpd)";
    QAV0_PutEnv(("QAV_WORK_PATH=" + dir + "/").c_str());
    QAV0_PutEnv("QAVP_SNMP_ROUTEGET_INTERVAL=0");
    QAV0_PutEnv("QAVP_SNMP_ROUTEGET_WINDOW=1000000");
  }
  ~RouterNamespace() {
    // Null when the constructor returned before starting the agent. The members are destroyed
    // after this body, so both namespaces still exist while the agent is ended.
    if (snmpd != nullptr) snmpd->Finish(2, SIGTERM);
  }
};

// Made at the first benchmark, removed with the program's static objects.
RouterNamespace& Namespace() {
  static RouterNamespace ns;
  return ns;
}

void BM_RouteWalk(benchmark::State& state) {
  RouterNamespace& ns = Namespace();
  if (!ns.error.empty()) return state.SkipWithError(ns.error.c_str());
  int routes = 0;
  for (auto _ : state) {
    // Engine and fixture are made inside the timed loop, so their set-up counts as part of the
    // walk's time. The engine comes first because the fixture's block points at it and must go
    // before it does.
    qavsnmp::testing::SnmpEngine engine;
    qavsnmp::testing::DiscoveryFixture fixture(false);
    fixture.block->pDPAB = &engine;
    fixture.AddNetwork("10.70.0.0", "255.255.255.0");
    qtest::EnterNetworkNamespace inside(ns.host);
    // A new thread inherits the network namespace its creator has entered, so the socket opened
    // here belongs to the host side. The immediate join keeps the captured references valid and
    // lets routes be read without a lock.
    std::thread([&] {
      RouterEntry* router = fixture.AddRouter(kRouter, QAVS_ROUTER_VERIFY);
      fixture.block->SNMProuterTaskActive = 1;
      qavsnmp::SnmpSession session;
      session.socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      routes = qavsnmp::WalkRouter(fixture.block, router, session, qavsnmp::RouteWalkPacing());
      close(session.socket);
    }).join();
    // The router's own connected route comes with the thousand.
    if (routes < kRoutes) return state.SkipWithError("routes were not walked");
  }
  // The last walk's count stands for every iteration, and kIsRate divides the product by the
  // elapsed time: 1,001 routes over 3 iterations in 1.5 s give 2,002 per second.
  state.counters["routes_per_second"] =
      benchmark::Counter(static_cast<double>(routes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RouteWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The output is discarded, so the rate rests on kRoutes rather than on counted rows. Each
// iteration starts the command anew, and its start-up is part of the time.
void Walk(benchmark::State& state, const std::string& command) {
  RouterNamespace& ns = Namespace();
  if (!ns.error.empty()) return state.SkipWithError(ns.error.c_str());
  for (auto _ : state)
    if (!ns.host.Run(command + " -On -Oq 10.70.0.1 1.3.6.1.2.1.4.21 > /dev/null"))
      return state.SkipWithError((command + " failed").c_str());
  state.counters["routes_per_second"] =
      benchmark::Counter(static_cast<double>(kRoutes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_Snmpwalk(benchmark::State& state) { Walk(state, "snmpwalk -v1 -c public"); }
BENCHMARK(BM_Snmpwalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Snmpbulkwalk(benchmark::State& state) { Walk(state, "snmpbulkwalk -v2c -c public"); }
BENCHMARK(BM_Snmpbulkwalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

QBENCH_MAIN({{"routes per second of ipRouteTable: route walk / snmpwalk", "BM_RouteWalk",
              "BM_Snmpwalk"},
             {"routes per second of ipRouteTable: route walk / snmpbulkwalk", "BM_RouteWalk",
              "BM_Snmpbulkwalk"}})
