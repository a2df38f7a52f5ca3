// Where a benchmark's peer servers and load generator run: free in the unpinned run, the
// server beside this process and the load elsewhere in the pinned one.
#include "qbench/peer_cpus.h"

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/report_line.h"

namespace {

std::vector<int> AllowedCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  return cpus;
}

// Runs `body` on a thread of its own pinned to `cpu` (as the pinned run pins this
// process's threads), leaving the test's other threads as they are.
template <typename Body>
void OnCpu(int cpu, Body body) {
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    body();
  });
  pinned.join();
}

TEST(PeerCpus, ServerBesideUsWhenPinnedAndLoadOnOtherCpus) {
  const std::vector<int> cpus = AllowedCpus();
  ASSERT_GE(cpus.size(), 3u) << "needs a process allowed on three CPUs at least";
  const qbench::PeerCpus placement;
  const std::string first_two = std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);

  // Unpinned: the server as it stands, the load on the first two CPUs.
  EXPECT_EQ(qbench::PeerCpus::PinnedCpu(), -1);
  EXPECT_EQ(qbench::PeerCpus::Server({"nginx", "-c", "conf"}),
            (std::vector<std::string>{"nginx", "-c", "conf"}));
  EXPECT_EQ(placement.ClientCpus(2), first_two);

  // Pinned to the first CPU: the server joins it, the load moves off it.
  OnCpu(cpus[0], [&] {
    EXPECT_EQ(qbench::PeerCpus::PinnedCpu(), cpus[0]);
    EXPECT_EQ(qbench::PeerCpus::Server({"nginx"}),
              (std::vector<std::string>{"taskset", "-c", std::to_string(cpus[0]), "nginx"}));
    EXPECT_EQ(placement.ClientCpus(2), std::to_string(cpus[1]) + "," + std::to_string(cpus[2]));
  });
  // Pinned to another CPU: the load keeps the first two.
  OnCpu(cpus[2], [&] { EXPECT_EQ(placement.ClientCpus(2), first_two); });
}

TEST(PeerCpus, LoadSharesTheOnlyCpuThereIs) {
  const std::vector<int> cpus = AllowedCpus();
  ASSERT_FALSE(cpus.empty());
  OnCpu(cpus[0], [&] {
    const qbench::PeerCpus placement;  // made where one CPU is all there is
    EXPECT_EQ(placement.ClientCpus(2), std::to_string(cpus[0]));
  });
}

// The CPUs a thread of another process may run on, as a list ("3" or "0-14" collapsed to
// the count of them when more than one).
std::string CpusOf(pid_t tid) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(tid, sizeof set, &set) != 0) return "gone";
  if (CPU_COUNT(&set) != 1) return std::to_string(CPU_COUNT(&set)) + " CPUs";
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) return std::to_string(cpu);
  return "none";
}

// A program whose peers start before its benchmarks do: one started as a child, one that
// leaves its parent (a shell starting it in the background and ending) and one started
// inside the pinned run. Its benchmark checks, in the pinned run, that every one of them
// is on the pinned CPU; its main prints the result.
QTEST_CHILD(ProgramWithPeers) {
  qbench::PeerCpus cpus;
  qtest::ChildProcess child({"sleep", "120"});
  qtest::ChildProcess shell({"sh", "-c", "sleep 120 & echo \"ORPHAN pid=$!\""});
  const pid_t orphan = std::stoi(qtest::Field(shell.WaitFor("ORPHAN"), "pid"));
  shell.Finish(10);
  benchmark::RegisterBenchmark("BM_PeersBeside", [&](benchmark::State& state) {
    const int cpu = qbench::PeerCpus::PinnedCpu();
    qtest::ChildProcess late({"sleep", "120"});
    std::string where;
    for (auto _ : state) {
      where = CpusOf(child.pid()) + " " + CpusOf(orphan) + " " + CpusOf(late.pid());
      const std::string one = std::to_string(cpu);
      if (cpu >= 0)
        qbench::Require(state, where == one + " " + one + " " + one, ("peers on " + where).c_str());
    }
    std::printf("PLACED cpu=%d peers=%s \n", cpu, where.c_str());
  })->Iterations(1);
  std::string program = "bench_self", filter = "--benchmark_filter=^BM_PeersBeside/";
  char* argv[] = {program.data(), filter.data(), nullptr};
  const int result =
      qbench::RunWithRatios(2, argv, {{"placed", "BM_PeersBeside", "BM_PeersBeside"}},
                            qbench::Placement::kUnpinnedAndPinned);
  kill(orphan, SIGKILL);
  std::printf("RESULT result=%d \n", result);
}

// The pinned run pins the peers too, those started before it included; before, a peer
// started before the pinned run ran anywhere beside a pinned process.
TEST(PeerCpus, ThePinnedRunTakesEveryPeer) {
  ASSERT_GE(AllowedCpus().size(), 2u) << "needs a process allowed on two CPUs at least";
  qtest::ChildProcess program({qtest::SelfProgram(), "--child", "ProgramWithPeers"},
                              {"QUENDAL_BENCH_SUMMARY="});
  EXPECT_EQ(qtest::Field(program.WaitFor("RESULT", 120), "result"), "0") << program.seen();
  // Both runs ran: the unpinned one first, then the pinned one.
  const std::string& seen = program.seen();
  const size_t unpinned = seen.find("PLACED cpu=-1 ");
  ASSERT_NE(unpinned, std::string::npos) << seen;
  const size_t pinned = seen.find("PLACED cpu=", unpinned + 1);
  ASSERT_NE(pinned, std::string::npos) << seen;
  EXPECT_NE(seen.compare(pinned, 14, "PLACED cpu=-1 "), 0) << seen;
  program.Finish(30);
}

// The all-on-one-CPU form in a run where everything is free: a thread of this process and a
// child are on the caller's CPU while it lives, and back on every CPU after.
QTEST_CHILD(AllOnOneCpuAndBack) {
  const std::vector<int> cpus = AllowedCpus();
  qtest::ChildProcess child({"sleep", "120"});
  std::mutex held;
  std::condition_variable changed;
  int step = 0;
  pid_t worker_tid = 0;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(held);
    worker_tid = gettid();
    changed.notify_all();
    changed.wait(lock, [&] { return step == 2; });
  });
  {
    std::unique_lock<std::mutex> lock(held);
    changed.wait(lock, [&] { return worker_tid != 0; });
  }
  const std::string all = std::to_string(cpus.size()) + " CPUs";
  std::string during, after;
  {
    qbench::AllOnOneCpu one;
    EXPECT_TRUE(one.ok()) << one.why();
    const std::string cpu = std::to_string(one.cpu());
    during = CpusOf(getpid()) + " " + CpusOf(worker_tid) + " " + CpusOf(child.pid());
    EXPECT_EQ(during, cpu + " " + cpu + " " + cpu);
  }
  after = CpusOf(getpid()) + " " + CpusOf(worker_tid) + " " + CpusOf(child.pid());
  EXPECT_EQ(after, all + " " + all + " " + all);
  {
    std::lock_guard<std::mutex> lock(held);
    step = 2;
  }
  changed.notify_all();
  worker.join();
}

TEST(PeerCpus, AllOnOneCpuWhileItLivesThenBack) {
  ASSERT_GE(AllowedCpus().size(), 2u) << "needs a process allowed on two CPUs at least";
  qtest::ChildProcess program({qtest::SelfProgram(), "--child", "AllOnOneCpuAndBack"});
  std::string output;
  ASSERT_TRUE(program.Exchange("", &output, 60));
  EXPECT_EQ(program.Finish(30), 0) << output;
}

}  // namespace
