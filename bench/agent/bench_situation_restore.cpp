// Time until 1,000 situations kept in an agent's start-up file run after the agent
// starts on its own (no monitoring server), against the monitoring-server double
// starting the same 1,000 situations with one start request each. A situation runs once
// the agent's operations log says it started.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/report_line.h"

namespace {

using Clock = std::chrono::steady_clock;
using qtest::Field;
constexpr int kSituations = 1000;

const std::vector<std::string> kLoopback = {"QTRB_INTERFACELIST=*loopback", "QTR_TRANSPORT=ip.udp"};

std::string Directory(const char* name) {
  return qbench::ScratchDirectory(std::string("qgn_restore_bench_") + name);
}

// Situations the operations log reports started.
int StartedInLog(const std::string& path) {
  std::ifstream log(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(log)), {});
  int count = 0;
  for (size_t at = text.find("Starting R"); at != std::string::npos;
       at = text.find("Starting R", at + 1))
    ++count;
  return count;
}

// An agent registered with the double; the double starts the situations and the agent,
// in record mode, keeps them. Returns the seconds until the last start was answered.
double StartFromServer(const std::string& dir, bool record) {
  qtest::ChildProcess hub({QGN_MONITOR_DOUBLE, "-name", "RESTOREHUB"}, kLoopback, dir);
  std::string ready = hub.WaitFor("READY");
  if (ready.empty()) return -1;
  std::vector<std::string> env = kLoopback;
  env.insert(env.end(),
             {"JQ_MALVOLIST=ip.udp:127.0.0.1[" + Field(" " + ready, "port") + "]",
              "JQ_MALVODIRECT=Y", "VEXO_IP_PORT=0", "VEXO_HOSTNAME=RESTORENODE",
              "VEXO_RPXLISTEN=32", "VEXO_CONFIGMGR=Y", "VEXO_CONFIGFILE=" + dir + "/restore.str"});
  if (record) env.push_back("VEXO_RECORD=Y");
  qtest::ChildProcess agent({QGN_AGENT}, env, dir);
  if (hub.WaitFor("HEARTBEAT", 30).empty()) return -1;
  auto start = Clock::now();
  for (int i = 0; i < kSituations; ++i)
    hub.Send("start RESTORENODE R" + std::to_string(i) + " * LOCALTIME 60000 -");
  for (int i = 0; i < kSituations; ++i)
    if (hub.WaitFor("STARTED", 60).empty()) return -1;
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  agent.Signal(SIGTERM);
  agent.Finish(30);
  hub.Send("quit");
  return seconds;
}

void BM_StartFromServer(benchmark::State& state) {
  const std::string dir = Directory("server");
  for (auto _ : state) {
    double seconds = StartFromServer(dir, false);
    if (seconds < 0) {
      state.SkipWithError("the double or the agent did not come up");
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove_all(dir);
}

void BM_RestoreFromFile(benchmark::State& state) {
  const std::string dir = Directory("file");
  if (StartFromServer(dir, true) < 0) {
    state.SkipWithError("the situations could not be kept");
    return;
  }
  const std::string log = dir + "/RESTORENODE.LG0";
  for (auto _ : state) {
    std::filesystem::remove(log);
    auto start = Clock::now();
    qtest::ChildProcess agent({QGN_AGENT},
                              {"VEXO_HOSTNAME=RESTORENODE", "VEXO_IP_PORT=0", "VEXO_CONFIGMGR=Y",
                               "VEXO_CONFIGFILE=" + dir + "/restore.str"},
                              dir);
    while (StartedInLog(log) < kSituations && Clock::now() - start < std::chrono::seconds(120))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    agent.Signal(SIGTERM);
    agent.Finish(30);
    if (!qbench::Require(state, StartedInLog(log) >= kSituations, "not every kept situation ran"))
      break;
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RestoreFromFile)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();
BENCHMARK(BM_StartFromServer)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

}  // namespace

QBENCH_MAIN({{"time until 1,000 situations run: start-up file / server starts",
              "BM_RestoreFromFile", "BM_StartFromServer", "", ""}})
