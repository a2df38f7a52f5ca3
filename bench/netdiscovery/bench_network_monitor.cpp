// Hosts checked per minute by the standalone network monitor (libqavsnmplib.so) on a /24 in
// network namespaces, its first 3 hosts checked (19 with QUENDAL_BENCH_LONG): the odd ones
// answer (every fourth from 3 with snmpd, 1 the router), against a loop of snmpget and
// fping over the same hosts with the same waits, in the same run. The monitor checks its
// hosts one after another: a GET of sysServices and, for a host without an agent, up to
// three ICMP checks of 2 s, which a silent host waits out (7 s each); a run ends when the
// last host of the window (an agent) is reported Active. Every run monitors a /24 of its
// own, since a network's node states stay for the process: the monitor's own network first,
// then networks on the same link that it does not know.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qavsnmplib/network_monitor.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"

namespace {

using Clock = std::chrono::steady_clock;

// Networks 10.68.1.0/24 ... 10.68.kNetworks.0/24; hosts 1 to Window() are checked, the
// last of them an agent.
constexpr int kNetworks = 4;
int Window() { return qbench::ShortOrLong(3, 19); }
// The answering hosts: the odd ones of the window; 1 is the router.
bool Answers(int host) { return host % 2 == 1 && host <= Window(); }
// The agents among them.
bool RunsAgent(int host) { return host % 4 == 3 && host <= Window(); }

std::string Address(int network, int host) {
  return "10.68." + std::to_string(network) + "." + std::to_string(host);
}

struct Lab {
  qtest::NetworkNamespace monitor{"bnmm"};
  qtest::NetworkNamespace hosts{"bnmh"};
  std::unique_ptr<qtest::ChildProcess> agent;
  std::string directory;
  std::string error;

  Lab() {
    if (!monitor.ok() || !hosts.ok()) {
      error = monitor.ok() ? hosts.error() : monitor.error();
      return;
    }
    if (!qtest::ConnectNamespaces(monitor, "eth0", hosts, "p0")) {
      error = "the veth pair could not be made";
      return;
    }
    std::string listen;
    // The monitor's own network is the first; the others are on the same link without an
    // address of its own, since a monitor is given its own network or one it does not know.
    if (!monitor.Run("ip addr add " + Address(1, 254) + "/24 dev eth0")) error = "the address";
    for (int network = 1; network <= kNetworks && error.empty(); ++network) {
      if (network > 1 && !monitor.Run("ip route add 10.68." + std::to_string(network) +
                                      ".0/24 dev eth0 src " + Address(1, 254)))
        error = "the routes of the other networks";
      for (int host = 1; host <= Window(); ++host) {
        if (!Answers(host)) continue;
        if (!hosts.Run("ip addr add " + Address(network, host) + "/24 dev p0"))
          error = "the hosts' addresses";
        if (RunsAgent(host))
          listen += (listen.empty() ? "udp:" : ",udp:") + Address(network, host) + ":161";
      }
    }
    if (!error.empty()) return;
    // The router is the gateway; every other address is unreachable at once, so that the
    // monitor's reverse look-ups fail fast instead of waiting for a name server that no
    // namespace here reaches.
    if (!monitor.Run("ip route add default via " + Address(1, 1) + " metric 100") ||
        !monitor.Run("ip route add unreachable default metric 1")) {
      error = "the routes";
      return;
    }
    directory = qbench::ScratchDirectory("bench-network-monitor");
    std::string config = directory + "/snmpd.conf";
    std::ofstream(config) << "rocommunity public\nsysServices 72\nsysDescr Bench host\n";
    // One agent answers on every agent address of every network.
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

// The monitored network's last reported address.
std::atomic<int> reported_network{0};
std::atomic<bool> window_done{false};

void OnStatus(const char* record) {
  const char* texts[5];
  const char* at = record + 1;
  for (const char*& text : texts) {
    text = at;
    at += strlen(at) + 1;
  }
  if (std::string(texts[1]) == Address(reported_network.load(), Window()) &&
      std::string(texts[2]) == "Active")
    window_done = true;
}

void BM_NetworkMonitor(benchmark::State& state) {
  static int runs = 0;
  Lab& lab = TheLab();
  if (!lab.error.empty()) return state.SkipWithError(lab.error.c_str());
  // The first wait for an agent's answer: 1 s, as the peer's snmpget waits.
  setenv("QAVP_SNMP_GET_INIT_WAIT", "1", 1);
  for (auto _ : state) {
    if (++runs > kNetworks) return state.SkipWithError("more runs than networks");
    std::string network = "10.68." + std::to_string(runs) + ".0";
    reported_network = runs;
    window_done = false;
    NetworkMonitorParameterBlock parameters{};
    parameters.CallBackStatusNotifyFunction = &OnStatus;
    parameters.ActiveNetworkAddressString = network.c_str();
    parameters.ActiveNetworkMaskString = "255.255.255.0";
    parameters.StatusInterval = 1;
    std::atomic<uint64_t> task{0};
    auto begin = Clock::now();
    std::thread monitor;
    {
      qtest::EnterNetworkNamespace inside(lab.monitor);
      if (!inside.entered()) return state.SkipWithError("setns into the monitor's namespace");
      monitor = std::thread([&] {
        task = static_cast<uint64_t>(syscall(SYS_gettid));
        parameters.NetworkMonitorTaskID = task;
        QAVS_StartNetworkMonitor(&parameters);
      });
    }
    auto deadline = begin + std::chrono::minutes(5);
    while (!window_done && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    while (task == 0) std::this_thread::yield();
    QAVS_StopNetworkMonitor(task);
    monitor.join();
    if (!window_done) return state.SkipWithError("the last host of the window was not reported");
    state.SetIterationTime(seconds);
    state.counters["hosts_per_minute"] = Window() * 60.0 / seconds;
  }
}
BENCHMARK(BM_NetworkMonitor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same checks from the shell: sysServices by snmpget (1 s, no retry), then for a host
// without an agent fping with three tries of 2 s.
void BM_SnmpgetAndFping(benchmark::State& state) {
  Lab& lab = TheLab();
  if (!lab.error.empty()) return state.SkipWithError(lab.error.c_str());
  std::string loop = "for h in $(seq 1 " + std::to_string(Window()) +
                     "); do a=10.68.1.$h; "
                     "snmpget -v1 -c public -t 1 -r 0 -Oqv $a 1.3.6.1.2.1.1.7.0 >/dev/null 2>&1 "
                     "|| fping -q -r 2 -B 1 -t 2000 $a >/dev/null 2>&1; done; "
                     "command -v snmpget >/dev/null && command -v fping >/dev/null";
  for (auto _ : state) {
    auto begin = Clock::now();
    if (!qtest::RunProgram(lab.monitor.Exec({"sh", "-c", loop}), "", 600).has_value())
      return state.SkipWithError("snmpget and fping are needed (Debian packages snmp, fping)");
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetIterationTime(seconds);
    state.counters["hosts_per_minute"] = Window() * 60.0 / seconds;
  }
}
BENCHMARK(BM_SnmpgetAndFping)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

QBENCH_MAIN_WAITS(
    {{"hosts checked per minute on a /24 with answering, silent and agent hosts: monitor / "
      "snmpget and fping",
      "BM_NetworkMonitor", "BM_SnmpgetAndFping", "hosts_per_minute", "hosts_per_minute",
      qbench::Better::kHigher}})
