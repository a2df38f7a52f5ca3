// The data provider's tables under load: 1 to 500 groups, each with a situation at a
// one-second interval, served by the host program to the monitoring-server double on
// loopback. Rows per second at the double and how late each sample comes after its due
// time (the whole second of the agent's clock it was collected for). The peer is the
// framework's own built-in LOCALTIME table, sampled by a situation of the same interval in
// the same run, whose figures are the run's counters named "builtin_".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/monitored_host.h"
#include "qtest/report_line.h"

namespace {

using Clock = std::chrono::steady_clock;
using qtest::Field;
constexpr int kIntervalMs = 1000;
// The timed stretch of a run: three samples of each situation (six with
// QUENDAL_BENCH_LONG).
const std::chrono::seconds kWindow{qbench::ShortOrLong(3, 6)};

std::string Definition(int groups, const std::string& rows) {
  std::string xml =
      "<agent>\n<appl name=\"KXDAGENT\" nodeType=\"XD\" agentVersion=\"6.1\" version=\"01\" "
      "service=\"svc\"/>\n<metadata>\n";
  for (int i = 0; i < groups; ++i)
    xml += "<ag name=\"G" + std::to_string(i) + "\" table=\"KXDB" + std::to_string(i) +
           "\"><attr name=\"TIMESTAMP\" type=\"1\" size=\"16\"/><attr name=\"Name\" type=\"1\" "
           "size=\"16\"/>"
           "<attr name=\"Count\" type=\"0\" size=\"4\"/></ag>\n";
  xml += "</metadata>\n";
  for (int i = 0; i < groups; ++i)
    xml +=
        "<test_file_query name=\"G" + std::to_string(i) + "\" file=\"" + rows +
        "\"><metric name=\"Name\" type=\"STRING_DATA\" key=\"true\" visible=\"true\" size=\"16\"/>"
        "<metric name=\"Count\" type=\"NUMERIC_DATA\" visible=\"true\"/></test_file_query>\n";
  return xml + "</agent>\n";
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A situation's samples are due on whole seconds of the agent's clock, one interval
// apart: a sample's due time is the latest whole second not after its arrival. (The rows
// cannot tell it better: a data provider group may send rows it collected for an earlier
// sample. A sample more than a second late is read against the second after its due time;
// the rows delivered against those scheduled show such a schedule.)
double DueSecond(double arrived) { return static_cast<double>(static_cast<time_t>(arrived)); }

// Rows and lateness of one set of situations; every sample after a situation's first
// counts, however early or late.
struct Tally {
  double rows = 0, late_sum = 0, late_max = 0, late_count = 0;
  void AddRows(double count) { rows += count; }
  void AddLateness(double late) {
    late_sum += late;
    late_max = std::max(late_max, late);
    ++late_count;
  }
  double Mean() const { return late_count > 0 ? late_sum / late_count : 0; }
};

// A tally's counters, their names after prefix.
void Report(benchmark::State& state, const std::string& prefix, const Tally& tally,
            double seconds) {
  state.counters[prefix + "rows_per_s"] = tally.rows / seconds;
  // No sample after the first is no lateness at all, not a lateness of 0: the counters
  // stay out and the ratio fails for want of a figure.
  if (tally.late_count > 0) {
    state.counters[prefix + "late_ms_mean"] = tally.Mean();
    state.counters[prefix + "late_ms_max"] = tally.late_max;
  }
}

void BM_DataProviderGroups(benchmark::State& state) {
  const int groups = static_cast<int>(state.range(0));
  std::string dir = qbench::ScratchDirectory("gnxhost_sampling_bench");
  qbench::WriteFile(dir + "/rows", "alpha|5\nbeta|50\n");
  qbench::WriteFile(dir + "/agent.xml", Definition(groups, dir + "/rows"));
  std::vector<std::string> env = {"QTRB_INTERFACELIST=*loopback", "QTR_TRANSPORT=ip.udp"};
  qtest::ChildProcess hub({QGN_MONITOR_DOUBLE, "-name", "BENCHHUB"}, env, dir);
  std::string ready = hub.WaitFor("READY");
  if (ready.empty()) {
    state.SkipWithError("the double did not start");
    return;
  }
  std::vector<std::string> host_env = env;
  host_env.insert(host_env.end(),
                  {"JQ_MALVOLIST=ip.udp:127.0.0.1[" + Field(" " + ready, "port") + "]",
                   "JQ_MALVODIRECT=Y", "VEXO_IP_PORT=0", "VEXO_HOSTNAME=BENCHDP",
                   "VEXO_RPXLISTEN=32", "AGENT_REF_FILE=" + dir + "/agent.xml"});
  qtest::ChildProcess host({GNXHOST_SCRIPTED, "TEST"}, host_env, dir);
  if (qtest::WaitUntilConnected(hub, 60).empty()) {
    state.SkipWithError("the host did not register and send its heartbeat");
    return;
  }
  // The built-in table's situation first, so that its proxy is known.
  hub.Send("start BENCHDP:XD BUILTIN * LOCALTIME " + std::to_string(kIntervalMs) + " -");
  std::string builtin = Field(hub.WaitFor("STARTED", 30), "proxy");
  for (int i = 0; i < groups; ++i)
    hub.Send("start BENCHDP:XD S" + std::to_string(i) + " KXDAGENT KXDB" + std::to_string(i) + " " +
             std::to_string(kIntervalMs) + " - Count:GT:0");
  for (int i = 0; i < groups; ++i)
    if (hub.WaitFor("STARTED", 60).empty()) {
      state.SkipWithError("a situation did not start");
      return;
    }

  for (auto _ : state) {
    std::map<std::string, int> seen;  // samples per situation (proxy id)
    Tally ours, peer;
    auto start = Clock::now();
    auto end = start + kWindow;
    while (Clock::now() < end) {
      std::string line = hub.ReadLine(1);
      if (line.rfind("SAMPLE", 0) != 0) continue;
      const double arrived = WallSeconds();
      const std::string proxy = Field(line, "proxy");
      Tally& tally = proxy == builtin ? peer : ours;
      tally.AddRows(std::atof(Field(line, "rows").c_str()));
      // A situation's first sample comes at its start, off the beat: only its rows count.
      if (seen[proxy]++ > 0) tally.AddLateness((arrived - DueSecond(arrived)) * 1000.0);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Report(state, "", ours, seconds);
    Report(state, "builtin_", peer, seconds);
    state.counters["scheduled_rows_per_s"] = groups * 2 * 1000.0 / kIntervalMs;
  }
  // The host first: ending, it still talks to the double, which would be gone.
  kill(host.pid(), SIGTERM);
  host.Finish(30);
  qtest::StopDouble(hub);
  std::filesystem::remove_all(dir);
}

// 1 to 500 groups, one timed stretch each.
void Groups(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(10)->Arg(100)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

BENCHMARK(BM_DataProviderGroups)->Apply(Groups);

}  // namespace

QBENCH_MAIN_WAITS({{"mean lateness of a sample: data provider group / built-in table",
                    "BM_DataProviderGroups", "", "late_ms_mean", "builtin_late_ms_mean",
                    qbench::Better::kByFigure, "", true},
                   {"rows per second: delivered / scheduled", "BM_DataProviderGroups", "",
                    "rows_per_s", "scheduled_rows_per_s"}})
