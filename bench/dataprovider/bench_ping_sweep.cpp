// Round time of the ping source for 200 nodes in network namespaces, 0 or 10 of them
// silent (also 50 with QUENDAL_BENCH_LONG), against fping sweeping the same nodes with the
// same wait, attempts and gap between nodes. The
// answering nodes are addresses of one namespace; the silent ones are addresses of another
// whose kernel answers no echo. Each silent node takes its three waits of 2 s; the ping
// source waits for many nodes side by side, as fping waits for all at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_ping/ping_query_class.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"

namespace {

constexpr int kNodes = 200;
constexpr int kMaxSilent = 50;

std::string Answering(int i) {
  return "10.78." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}
std::string Silent(int i) { return "10.79.0." + std::to_string(i + 1); }

struct Sweep {
  qtest::NetworkNamespace pinger{"bpa"};
  qtest::NetworkNamespace answering{"bpb"};
  qtest::NetworkNamespace silent{"bpc"};
  std::string dir;
  std::string error;
};

bool AddAddresses(const qtest::NetworkNamespace& ns, const std::string& device,
                  const std::vector<std::string>& addresses, const std::string& dir) {
  std::string batch = dir + "/" + ns.name() + ".batch";
  std::ofstream out(batch);
  for (const std::string& address : addresses)
    out << "addr add " << address << "/32 dev " << device << "\n";
  out.close();
  return ns.Run("ip -batch " + batch);
}

// Made by the first benchmark; destroyed (and its namespaces deleted) when the program ends.
Sweep& TheSweep() {
  static std::unique_ptr<Sweep> sweep = [] {
    auto s = std::make_unique<Sweep>();
    s->dir = qbench::ScratchDirectory("bench-ping");
    if (!s->pinger.ok() || !s->answering.ok() || !s->silent.ok()) {
      s->error = "network namespaces are needed (root, iproute2)";
      return s;
    }
    std::vector<std::string> answering, silent;
    for (int i = 0; i < kNodes; ++i) answering.push_back(Answering(i));
    for (int i = 0; i < kMaxSilent; ++i) silent.push_back(Silent(i));
    bool ok =
        qtest::ConnectNamespaces(s->pinger, "v0", s->answering, "v1") &&
        qtest::ConnectNamespaces(s->pinger, "v2", s->silent, "v3") &&
        s->pinger.Run(
            "ip addr add 10.78.255.254/16 dev v0 && ip addr add 10.79.255.254/16 dev v2") &&
        s->answering.Run("ip route add 10.78.255.254/32 dev v1") &&
        s->silent.Run(
            "ip route add 10.79.255.254/32 dev v3 && sysctl -qw net.ipv4.icmp_echo_ignore_all=1") &&
        AddAddresses(s->answering, "v1", answering, s->dir) &&
        AddAddresses(s->silent, "v3", silent, s->dir);
    if (!ok) s->error = "the namespaces could not be joined and addressed";
    if (std::getenv("QUENDAL_LIB_DIR") == nullptr)
      setenv("QUENDAL_LIB_DIR", QUENDAL_BUILD_LIB_DIR, 1);
    return s;
  }();
  return *sweep;
}

// The nodes of a run: 200 in all, the given number of them silent.
std::vector<std::string> Nodes(int silent) {
  std::vector<std::string> nodes;
  for (int i = 0; i < kNodes - silent; ++i) nodes.push_back(Answering(i));
  for (int i = 0; i < silent; ++i) nodes.push_back(Silent(i));
  return nodes;
}

std::string WriteNodeList(const Sweep& s, int silent) {
  std::string list = s.dir + "/nodes.lst";
  std::string text;
  for (const std::string& node : Nodes(silent)) text += node + "\n";
  qbench::WriteFile(list, text);
  return list;
}

// The silent nodes of the runs: a round with any waits the same 6 s, so the run of 50
// silent nodes is a long form.
void SilentCounts(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(10);
  if (qbench::LongRuns()) b->Arg(kMaxSilent);
  b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

// A round of the source, or an fping sweep, that has not ended after this long has hung.
constexpr auto kRoundLimit = std::chrono::seconds(120);

void BM_PingSourceRound(benchmark::State& state) {
  Sweep& s = TheSweep();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  const int silent = static_cast<int>(state.range(0));
  WriteNodeList(s, silent);
  qbench::WriteFile(s.dir + "/nodes.cfg", "nodes.lst\n");
  setenv("XDP_NETMAN_HOTLIST_CONFIG_FILE", (s.dir + "/nodes.cfg").c_str(), 1);
  qtest::EnterNetworkNamespace inside(s.pinger);
  if (!inside.entered()) return state.SkipWithError("setns into the pinger's namespace failed");
  int answered = 0;
  for (auto _ : state) {
    gnxhost::PingQueryClass query("XDP", "Ping_Sweep");
    if (!qbench::Require(state, query.nodeListCount() == 1, "the node list was not loaded")) break;
    const auto deadline = std::chrono::steady_clock::now() + kRoundLimit;
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      auto nodes = query.nodeList(0).snapshot();
      done = nodes.size() == kNodes;
      for (const auto& node : nodes) done = done && node.rounds >= 1;
      answered = 0;
      for (const auto& node : nodes) answered += node.online;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!qbench::Require(state, done, "the round did not end in time") ||
        !qbench::Require(state, answered == kNodes - silent,
                         "the round found another number of answering nodes"))
      break;
  }
  state.counters["answered"] = answered;
}
BENCHMARK(BM_PingSourceRound)->Apply(SilentCounts);

void BM_Fping(benchmark::State& state) {
  Sweep& s = TheSweep();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  const int silent = static_cast<int>(state.range(0));
  std::string list = WriteNodeList(s, silent);
  // Three attempts with a wait of 2 s each (no back-off), as the ping source makes them,
  // and no gap between one node's echo and the next one's (fping's default is 10 ms), as
  // the source's lanes send them.
  std::vector<std::string> fping =
      s.pinger.Exec({"fping", "-a", "-i", "0", "-B", "1", "-r", "2", "-t", "2000", "-f", list});
  int answered = 0;
  for (auto _ : state) {
    qtest::ChildProcess child(fping);
    if (!qbench::Require(state, child.started(), "fping did not start (Debian package fping)"))
      break;
    std::string output;
    bool ended = child.Exchange("", &output, static_cast<int>(kRoundLimit.count()));
    // fping ends with 1 when some node did not answer, with 2 or more on an error.
    int status = child.Finish(10);
    answered = 0;
    for (char c : output) answered += c == '\n';
    if (!qbench::Require(state, ended && (status == 0 || status == 1), "fping failed") ||
        !qbench::Require(state, answered == kNodes - silent,
                         "fping found another number of answering nodes"))
      break;
  }
  state.counters["answered"] = answered;
}
BENCHMARK(BM_Fping)->Apply(SilentCounts);

}  // namespace

QBENCH_MAIN_WAITS({{"round time for 200 nodes: ping source / fping", "BM_PingSourceRound",
                    "BM_Fping"}})
