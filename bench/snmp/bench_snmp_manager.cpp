// GetNext round trips per second from the SNMP manager to net-snmp's snmpd on loopback,
// with 1, 10 and 100 requests in flight through the one receiver thread, against the same
// requests made the way a user's script makes them: that many snmpgetnext runs at once.
// Needs snmpd and snmp (Debian packages).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "manager_client.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "snmpd_peer.h"

namespace {

using gnxhost::test::Recorder;
using gnxhost::test::Session;

// Started once; ended with the process.
gnxhost::test::Snmpd& Agent() {
  static const bool settings = [] {
    setenv("GNX_DP_HOSTNAME", "127.0.0.1", 1);
    setenv("SNMP_MGR_LOG_LEVEL", "0", 1);
    return true;
  }();
  (void)settings;
  static gnxhost::test::Snmpd snmpd;
  static const bool up = snmpd.Up() && gnxhost::snmpInitialize(0, nullptr, nullptr) == 0;
  (void)up;
  return snmpd;
}

void BM_ManagerGetNext(benchmark::State& state) {
  gnxhost::test::Snmpd& snmpd = Agent();
  if (gnxhost::test::Program("snmpd").empty()) {
    state.SkipWithError("snmpd is not installed (Debian package snmpd)");
    return;
  }
  Session session(gnxhost::test::CommunityEntry(2, "127.0.0.1", snmpd.port(), "public"));
  const int inFlight = static_cast<int>(state.range(0));
  int64_t answered = 0;
  for (auto _ : state) {
    Recorder recorder;
    std::vector<uint32_t> ids;
    for (int i = 0; i < inFlight; ++i) {
      ids.push_back(gnxhost::test::SendGetNext(session, "1.3.6.1.2.1.1.5", &recorder));
    }
    for (uint32_t id : ids) {
      if (id) gnxhost::snmpWaitForResponse(id);
    }
    int now = 0;
    for (const auto& a : recorder.Copy()) now += a.response ? 1 : 0;
    answered += now;
    if (!qbench::Require(state, now == inFlight, "a GetNext was not answered")) break;
  }
  state.counters["round_trips_per_second"] =
      benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kIsRate);
}

void BM_SnmpgetnextRuns(benchmark::State& state) {
  gnxhost::test::Snmpd& snmpd = Agent();
  const int inFlight = static_cast<int>(state.range(0));
  const std::string target = "127.0.0.1:" + std::to_string(snmpd.port());
  int64_t answered = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<qtest::ChildProcess>> runs;
    for (int i = 0; i < inFlight; ++i) {
      runs.push_back(std::make_unique<qtest::ChildProcess>(
          std::vector<std::string>{gnxhost::test::Program("snmpgetnext"), "-On", "-Oq", "-v2c",
                                   "-c", "public", target, "1.3.6.1.2.1.1.5"},
          std::vector<std::string>{"MIBS=", "HOME=" + snmpd.directory()}));
    }
    int now = 0;
    for (auto& run : runs) now += !run->ReadLine(10).empty() && run->Finish(10) == 0 ? 1 : 0;
    answered += now;
    if (!qbench::Require(state, now == inFlight, "an snmpgetnext run failed")) break;
  }
  state.counters["round_trips_per_second"] =
      benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ManagerGetNext)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnmpgetnextRuns)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"GetNext round trips per second: manager / snmpgetnext runs", "BM_ManagerGetNext",
              "BM_SnmpgetnextRuns", "round_trips_per_second", "round_trips_per_second"}})
