// Rows per second that reach the monitoring-server double from 1 to 1,000 concurrent
// situations of one agent at a one-second interval, and how late each row arrives
// against its situation's schedule (its second arrival plus whole intervals). The peer is
// the schedule itself: the rows per second the situations ask for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qtest/child_process.h"
#include "qtest/report_line.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIntervalMs = 1000;

using qtest::Field;

void BM_SituationsToServer(benchmark::State& state) {
  const int situations = static_cast<int>(state.range(0));
  std::string dir = std::filesystem::temp_directory_path() / ("qgn_agent_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> env = {"QTRB_INTERFACELIST=*loopback", "QTR_TRANSPORT=ip.udp"};
  qtest::ChildProcess hub({QGN_MONITOR_DOUBLE, "-name", "BENCHHUB"}, env, dir);
  std::string ready = hub.WaitFor("READY");
  if (ready.empty()) {
    state.SkipWithError("the double did not start");
    return;
  }
  std::string port = Field(" " + ready, "port");
  std::vector<std::string> agentEnv = env;
  agentEnv.insert(agentEnv.end(),
                  {"JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y",
                   "VEXO_IP_PORT=0", "VEXO_HOSTNAME=BENCHNODE", "VEXO_RPXLISTEN=32"});
  qtest::ChildProcess agent({QGN_AGENT}, agentEnv, dir);
  if (hub.WaitFor("REGISTER", 30).empty()) {
    state.SkipWithError("the agent did not register");
    return;
  }
  for (int i = 0; i < situations; ++i)
    hub.Send("start BENCHNODE S" + std::to_string(i) + " * LOCALTIME " +
             std::to_string(kIntervalMs) + " -");
  for (int i = 0; i < situations; ++i)
    if (hub.WaitFor("STARTED", 30).empty()) {
      state.SkipWithError("a situation did not start");
      return;
    }

  for (auto _ : state) {
    // Rows for a fixed time; each situation's lateness against its own schedule.
    std::map<std::string, std::pair<Clock::time_point, int>> first;
    double rows = 0, lateSum = 0, lateMax = 0, lateCount = 0;
    auto start = Clock::now();
    auto end = start + std::chrono::seconds(5);
    while (Clock::now() < end) {
      std::string line = hub.ReadLine(1);
      if (line.rfind("SAMPLE", 0) != 0) continue;
      auto now = Clock::now();
      rows += std::atof(Field(line, "rows").c_str());
      // The first row of a situation comes at its start, off the timer's beat; the
      // schedule is taken from its second row on.
      auto& seen = first[Field(line, "proxy")];
      if (seen.second < 2) {
        seen = {now, seen.second + 1};
        continue;
      }
      auto due = seen.first + std::chrono::milliseconds(kIntervalMs) * (seen.second++ - 1);
      double late = std::chrono::duration<double, std::milli>(now - due).count();
      lateSum += late;
      lateMax = std::max(lateMax, late);
      ++lateCount;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["rows_per_s"] = rows / seconds;
    state.counters["scheduled_rows_per_s"] = situations * 1000.0 / kIntervalMs;
    state.counters["late_ms_mean"] = lateCount > 0 ? lateSum / lateCount : 0;
    state.counters["late_ms_max"] = lateMax;
  }
  hub.Send("quit");
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_SituationsToServer)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

QBENCH_MAIN({{"rows per second: delivered / scheduled", "BM_SituationsToServer", "", "rows_per_s",
              "scheduled_rows_per_s"}})
