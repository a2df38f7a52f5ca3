// Take-action round trips of a stand-alone provider: a collector's 0x1060 for /bin/true
// over loopback TCP through the receive task, the automation server, a worker, the
// command through `sh -c` and the link's 0x1050 back to the collector double, against
// the command alone (`sh -c /bin/true` by posix_spawn and waitpid) in the same run. The
// ratio is printed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"

extern char** environ;

namespace {

constexpr int kRoundTrips = 200;

// Polls finely: the wait is part of each measured round trip.
template <typename Done>
bool WaitFor(Done done, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

size_t Replies(datacollector::StreamPeer& collector) {
  size_t count = 0;
  for (const auto& request : collector.Requests())
    count += datacollector::RequestType(request) == datacollector::kDpProvideActionResult;
  return count;
}

void BM_EngineTakeAction(benchmark::State& state) {
  datacollector::StreamPeer collector;
  const std::string profile = qbench::ScratchDirectory("bench_actions");
  if (!collector.ok() || !xdpudp::testing::UseProductProfile(profile)) {
    state.SkipWithError("no collector double or product profile");
    return;
  }
  xdpudp::testing::StandaloneProviderRun provider(collector.port(), {.automationServer = true});
  provider.Start();
  DP_Anchor* anchor = provider.WaitForLink(20000);
  bool up = anchor != nullptr;
  if (up) {
    ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "BENCH", 1, nullptr);
    TableEntry* table =
        QAVP_InitializeTableEntry(application, "TABLE1", nullptr, nullptr, nullptr, anchor->DPtype);
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
    QAV0_FreeStorage(&source->pSourceNodeName);
    source->pSourceNodeName = static_cast<char*>(QAV0_GetStorage(16));
    snprintf(source->pSourceNodeName, 16, "host1");
    source->SourceState = static_cast<int16_t>(QAVP_Active);
    anchor->StartupConfigProcessed = 1;
  }
  uint32_t id = 1;
  bool failed = !up;
  for (auto _ : state) {
    if (failed) break;
    datacollector::ActionRequest request;
    request.actionID = id++;
    request.owner = "BENCH";
    request.name = "/bin/true";
    request.node = "host1:BENCHTABLE1AB";
    size_t before = Replies(collector);
    collector.Push(datacollector::ProvideAction(request));
    if (!WaitFor([&] { return Replies(collector) > before; }, 20000)) failed = true;
  }
  if (!up)
    state.SkipWithError("the provider did not start");
  else if (failed)
    state.SkipWithError("the provider did not answer its take-action requests");
  state.counters["round_trips_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  provider.Stop(60000);
}
BENCHMARK(BM_EngineTakeAction)->Iterations(kRoundTrips)->UseRealTime();

void BM_SpawnShell(benchmark::State& state) {
  char sh[] = "sh";
  char c[] = "-c";
  char command[] = "/bin/true";
  char* argv[] = {sh, c, command, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    if (!qbench::Require(state, waitpid(pid, &status, 0) == pid && status == 0, "the shell failed"))
      break;
  }
  state.counters["round_trips_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpawnShell)->Iterations(kRoundTrips)->UseRealTime();

}  // namespace

QBENCH_MAIN(
    {{"take-action round trips per second: collector to command to reply / sh -c "
      "by posix_spawn and waitpid",
      "BM_EngineTakeAction/iterations:200/real_time", "BM_SpawnShell/iterations:200/real_time",
      "round_trips_per_second"}})
