// How late the samples of 1 to 1,000 concurrent one-second situations of one agent reach
// the monitoring-server double, counted from each sample's due time, and what the agent
// spends meanwhile (CPU and memory).
//
// A situation's due times are the whole seconds of the agent's clock. The rows come from
// the time table ("QRM"."LOCALTIME"), which writes the clock at collection into the row,
// from which each sample's due time is read (DueSecond). A sample arrives when the double
// takes its call: the moment it stamps into the SAMPLE line (received_us), so that neither
// the double's writing of its report lines nor this program's reading of them counts in
// the delay. The samples whose due time is not one interval after their situation's
// previous one are counted apart ("off_schedule"): a schedule that drifts, skips or
// repeats shows there.
// The second set of runs (BM_SituationsToFastDouble) measures the same against the double
// with its sample responder in front ("-fastsamples 8"), whose threads take and answer the
// sample calls, so that the agent rather than the double's one serving thread is measured.
// The goal figures of the same run (median under 8 ms, worst under 30 ms) are printed
// against what was reached.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/monitored_host.h"
#include "qtest/report_line.h"

namespace {

constexpr int kIntervalMs = 1000;
// A run's warm-up and measured stretch; with QUENDAL_BENCH_LONG 3 s and 10 s.
const int kWarmUpSeconds = qbench::ShortOrLong(1, 3);
const int kMeasureSeconds = qbench::ShortOrLong(3, 10);
constexpr double kGoalMedianMs = 8;
constexpr double kGoalWorstMs = 30;

using qtest::Field;

// Seconds of the day that the time table's row names (SECONDS, MINUTES, HOURS at 0, 2, 4,
// two digits each), from the double's hexadecimal ROW line; -1 when the line is no row.
int RowSecondOfDay(const std::string& line) {
  // "ROW 0 3132..." : the row in hexadecimal after the second blank.
  size_t at = line.find(' ', 4);
  if (line.rfind("ROW ", 0) != 0 || at == std::string::npos || line.size() < at + 1 + 12) return -1;
  std::string hex = line.substr(at + 1, 12);
  int digits[6];
  for (int i = 0; i < 6; ++i) {
    int value = std::stoi(hex.substr(static_cast<size_t>(i) * 2, 2), nullptr, 16) - '0';
    if (value < 0 || value > 9) return -1;
    digits[i] = value;
  }
  int seconds = digits[0] * 10 + digits[1];
  int minutes = digits[2] * 10 + digits[3];
  int hours = digits[4] * 10 + digits[5];
  return hours * 3600 + minutes * 60 + seconds;
}

// The due time, in seconds since the epoch, of a row naming rowSecondOfDay that arrived at
// `arrived`. A pass starts on its due second and collects in it, so the row names the due
// second, or the one before: the table reads the coarse clock, which may still name the
// previous second for a few milliseconds after a second begins. The due time is therefore
// the latest whole second not after the arrival and at most one after the row's second.
// (A sample more than a second late would be read against the second after its due time;
// the off-schedule count and the share delivered show such a schedule.)
double DueSecond(int rowSecondOfDay, double arrived) {
  time_t whole = static_cast<time_t>(arrived);
  struct tm local {};
  localtime_r(&whole, &local);
  int arrivedSecondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  int lag = ((arrivedSecondOfDay - rowSecondOfDay) % 86400 + 86400) % 86400;
  return static_cast<double>(whole - (lag > 1 ? lag - 1 : 0));
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// CPU seconds (user + system) a process has used, from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) {
      system = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A memory figure of /proc/PID/status ("VmRSS", "VmHWM") in MB.
double MemoryMb(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::atof(line.c_str() + name.size() + 1) / 1024.0;
  return 0;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// The double either as it is, or with its relay on the announced port whose threads answer
// the sample calls themselves ("-fastsamples"), so that its one serving thread is not the
// narrowest stage.
void SituationsToDouble(benchmark::State& state, const std::vector<std::string>& doubleOptions) {
  const int situations = static_cast<int>(state.range(0));
  std::string dir = qbench::ScratchDirectory("qgn_agent_bench_" + std::to_string(situations));
  std::vector<std::string> env = {"QTRB_INTERFACELIST=*loopback", "QTR_TRANSPORT=ip.udp"};
  // Without attribute files every row comes as a ROW line, from which the collection second
  // is read.
  std::vector<std::string> hubCommand = {QGN_MONITOR_DOUBLE, "-name", "BENCHHUB"};
  hubCommand.insert(hubCommand.end(), doubleOptions.begin(), doubleOptions.end());
  qtest::ChildProcess hub(hubCommand, env, dir);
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
  if (qtest::WaitUntilConnected(hub, 30).empty()) {
    state.SkipWithError("the agent did not register and send its heartbeat");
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
    std::vector<double> delays;
    std::map<std::string, double> lastDue;  // per situation (proxy id)
    double offSchedule = 0;
    double warmEnd = WallSeconds() + kWarmUpSeconds;
    double end = warmEnd + kMeasureSeconds;
    double cpuStart = 0;
    bool measuring = false;
    std::string proxy;
    double arrived = 0;
    for (double now = WallSeconds(); now < end; now = WallSeconds()) {
      if (!measuring && now >= warmEnd) {
        measuring = true;
        cpuStart = CpuSeconds(agent.pid());
      }
      std::string line = hub.ReadLine(1);
      if (line.rfind("SAMPLE", 0) == 0) {
        std::string received = Field(line, "received_us");
        if (received.empty()) {
          state.SkipWithError("the double's sample lines carry no receive time");
          break;
        }
        arrived = static_cast<double>(std::stoll(received)) / 1e6;
        proxy = Field(line, "proxy");
        continue;
      }
      if (proxy.empty() || line.rfind("ROW 0 ", 0) != 0) continue;
      int second = RowSecondOfDay(line);
      std::string situation = proxy;
      proxy.clear();
      if (second < 0) continue;
      const double due = DueSecond(second, arrived);
      auto previous = lastDue.find(situation);
      // A situation's first row (its start, off the beat) only sets where its schedule is.
      if (previous == lastDue.end()) {
        lastDue[situation] = due;
        continue;
      }
      if (measuring) {
        delays.push_back((arrived - due) * 1000.0);
        if (due != previous->second + kIntervalMs / 1000.0) ++offSchedule;
      }
      previous->second = due;
    }
    double cpu = CpuSeconds(agent.pid()) - cpuStart;
    state.counters["samples"] = static_cast<double>(delays.size());
    state.counters["scheduled"] =
        static_cast<double>(situations) * kMeasureSeconds * 1000.0 / kIntervalMs;
    state.counters["off_schedule"] = offSchedule;
    state.counters["delay_ms_median"] = Percentile(delays, 0.5);
    state.counters["delay_ms_p99"] = Percentile(delays, 0.99);
    state.counters["delay_ms_worst"] =
        delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
    state.counters["goal_median_ms"] = kGoalMedianMs;
    state.counters["goal_worst_ms"] = kGoalWorstMs;
    state.counters["agent_cpu_pct"] = cpu * 100.0 / kMeasureSeconds;
    state.counters["agent_rss_mb"] = MemoryMb(agent.pid(), "VmRSS");
    state.counters["agent_peak_rss_mb"] = MemoryMb(agent.pid(), "VmHWM");
  }
  // Both processes end before their directory goes: the agent writes into it to its end.
  agent.Signal(SIGTERM);
  agent.Finish(20);
  qtest::StopDouble(hub);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

void BM_SituationsToServer(benchmark::State& state) { SituationsToDouble(state, {}); }

void BM_SituationsToFastDouble(benchmark::State& state) {
  SituationsToDouble(state, {"-fastsamples", "8"});
}

// 1 to 1,000 situations, one measuring pass each.
void SituationCounts(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

BENCHMARK(BM_SituationsToServer)->Apply(SituationCounts);
BENCHMARK(BM_SituationsToFastDouble)->Apply(SituationCounts);

}  // namespace

QBENCH_MAIN_WAITS({{"delay from due time to the server, median: reached / goal",
                    "BM_SituationsToServer", "", "delay_ms_median", "goal_median_ms"},
                   {"delay from due time to the server, worst: reached / goal",
                    "BM_SituationsToServer", "", "delay_ms_worst", "goal_worst_ms"},
                   {"samples delivered / scheduled", "BM_SituationsToServer", "", "samples",
                    "scheduled"},
                   {"delay from due time to the server, median: reached / goal (fast double)",
                    "BM_SituationsToFastDouble", "", "delay_ms_median", "goal_median_ms"},
                   {"delay from due time to the server, worst: reached / goal (fast double)",
                    "BM_SituationsToFastDouble", "", "delay_ms_worst", "goal_worst_ms"},
                   {"samples delivered / scheduled (fast double)", "BM_SituationsToFastDouble", "",
                    "samples", "scheduled"}})
