// One collection cycle of the SNMP polling source over a 2,000-row table (10,000 with
// QUENDAL_BENCH_LONG) served by snmpsim: wall time and PDUs, against the same walk by
// snmpwalk (GetNext) and by snmpbulkwalk -Cr10 (what a user would pick) on the same agent
// in the same run.
// Needs snmpsim and snmp (Debian packages).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_manager/snmp_mgr_queue.h"
#include "poll_fixture.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "snmpsim_peer.h"

namespace {

// snmpsim answers about one GetNext a millisecond, which every walk waits on.
const int kRows = qbench::ShortOrLong(2000, 10000);
const std::string kColumn = "1.3.6.1.4.1.99999.3.1.2";

std::vector<gnxhost::test::SimRecord> Table() {
  setenv("GNX_DP_HOSTNAME", "127.0.0.1", 1);
  setenv("SNMP_MGR_LOG_LEVEL", "0", 1);
  std::vector<gnxhost::test::SimRecord> records;
  for (int i = 1; i <= kRows; ++i)
    records.push_back({kColumn + "." + std::to_string(i), 2, std::to_string(i)});
  return records;
}

// Started once; ended with the process.
gnxhost::test::Snmpsim& Agent() {
  static gnxhost::test::Snmpsim sim(Table());
  static const bool up = sim.Up(kColumn + ".1");
  (void)up;
  return sim;
}

void BM_PollingSourceWalk(benchmark::State& state) {
  gnxhost::test::Snmpsim& sim = Agent();
  gnxhost::test::SetProperty("SNMP_HOST", "127.0.0.1");
  gnxhost::test::SetProperty("SNMP_PORT", std::to_string(sim.port()).c_str());
  gnxhost::test::SetProperty("SNMP_VERSION", "snmpV2");
  auto group = gnxhost::test::Group({{"value", gnxhost::NUMERIC_DATA, kColumn.c_str(), 0}});
  size_t rows = 0;
  for (auto _ : state) {
    group->internalCollectData(nullptr);
    rows = gnxhost::test::Rows(*group).size();
    if (!qbench::Require(state, rows == static_cast<size_t>(kRows),
                         "the walk did not return every row"))
      break;
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["pdus"] = static_cast<double>(rows + 1);  // one GetNext a row, one past the end
}

// A net-snmp walker over the same column: the rows it printed, 0 when it failed.
size_t Walk(const std::vector<std::string>& program, uint16_t port) {
  std::vector<std::string> arguments = program;
  arguments.insert(arguments.end(), {"-v2c", "-c", "public", "-On", "-Oq",
                                     "127.0.0.1:" + std::to_string(port), kColumn});
  static const std::string home = qbench::ScratchDirectory("snmpwalk_home");
  qtest::ChildProcess run(arguments, {"MIBS=", "HOME=" + home});
  size_t rows = 0;
  while (!run.ReadLine(60).empty()) ++rows;
  return run.Finish(60) == 0 ? rows : 0;
}

void BM_Snmpwalk(benchmark::State& state) {
  const uint16_t port = Agent().port();
  size_t rows = 0;
  for (auto _ : state)
    if (!qbench::Require(state,
                         (rows = Walk({"/usr/bin/snmpwalk"}, port)) >= static_cast<size_t>(kRows),
                         "snmpwalk did not return every row"))
      break;
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["pdus"] = static_cast<double>(rows + 1);
}

void BM_Snmpbulkwalk(benchmark::State& state) {
  const uint16_t port = Agent().port();
  size_t rows = 0;
  for (auto _ : state)
    if (!qbench::Require(
            state,
            (rows = Walk({"/usr/bin/snmpbulkwalk", "-Cr10"}, port)) >= static_cast<size_t>(kRows),
            "snmpbulkwalk did not return every row"))
      break;
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["pdus"] = static_cast<double>(rows / 10 + 1);
}

// A walk takes seconds: one of each, two with QUENDAL_BENCH_LONG.
const int kWalks = qbench::ShortOrLong(1, 2);
BENCHMARK(BM_PollingSourceWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kWalks);
BENCHMARK(BM_Snmpwalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kWalks);
BENCHMARK(BM_Snmpbulkwalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kWalks);

}  // namespace

QBENCH_MAIN({{"wall time per " + std::to_string(kRows) + "-row walk: polling source / snmpwalk",
              "BM_PollingSourceWalk", "BM_Snmpwalk", "", ""},
             {"wall time per " + std::to_string(kRows) +
                  "-row walk: polling source / snmpbulkwalk -Cr10",
              "BM_PollingSourceWalk", "BM_Snmpbulkwalk", "", ""},
             {"PDUs per walk: polling source / snmpwalk", "BM_PollingSourceWalk", "BM_Snmpwalk",
              "pdus", "pdus"},
             {"PDUs per walk: polling source / snmpbulkwalk -Cr10", "BM_PollingSourceWalk",
              "BM_Snmpbulkwalk", "pdus", "pdus"}})
