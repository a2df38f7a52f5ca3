// Take-action round trips of a stand-alone provider: a collector's 0x1060 for /bin/true
// over loopback TCP through the receive task, the automation server, a worker, the
// command through `sh -c` and the link's 0x1050 back to the collector double, against
// the command alone (`sh -c /bin/true` by posix_spawn and waitpid) in the same run. The
// ratio is printed.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qfn/bss1.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"

extern char** environ;

namespace {

constexpr int kRoundTrips = 200;

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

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

// The product profile a provider program reads at its start, written by the profile
// writer beside this program into a directory of its own.
bool UseProfile() {
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return false;
  std::string dir(self, static_cast<size_t>(n));
  dir.resize(dir.rfind('/'));
  std::string writer = dir + "/qavpsf_writer";
  char temp[] = "/tmp/bench_actions_XXXXXX";
  if (mkdtemp(temp) == nullptr) return false;
  std::string command = writer + " " + std::string(temp) + "/QAVPSF";
  FILE* pipe = popen(command.c_str(), "w");
  if (pipe == nullptr) return false;
  fputs("PRODUCT_CODE=vq\n", pipe);
  if (pclose(pipe) != 0) return false;
  BSS1_PutEnv(("QAV_PRODSPEC_PATH=" + std::string(temp) + "/").c_str());
  return true;
}

void BM_EngineTakeAction(benchmark::State& state) {
  datacollector::StreamPeer collector;
  if (!collector.ok() || !UseProfile()) {
    state.SkipWithError("no collector double or product profile");
    return;
  }
  QAV0_PutEnv("QAVP_COMMON_PROVIDER=N");
  QAV0_PutEnv("QAVP_ENABLE_DPLOG=N");
  QAV0_PutEnv("QAVP_AUTOMATION_SERVER=Y");
  QAV0_PutEnv("QAVP_DCH_HOST=127.0.0.1");
  QAV0_PutEnv(("QAVA_DCH_PORT=" + std::to_string(collector.port())).c_str());
  QAV0_PutEnv(("QAVP_DPCONSOLE_PORT=" + std::to_string(FreePort() - QAVP_DP_FILE)).c_str());
  QAVP_SetDPprogramStart();
  std::atomic<bool> ended{false};
  std::thread provider([&] {
    int type = QAVP_DP_FILE;
    QAVP_StartDataProvider(&type);
    ended = true;
  });
  DP_Anchor* anchor = nullptr;
  bool up = WaitFor(
      [&] {
        anchor = QAVP_GetMainDPanchor(QAVP_DP_FILE);
        return anchor != nullptr && anchor->CommHandle != nullptr;
      },
      20000);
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
  QAVP_ImmediateDPshutdown();
  WaitFor([&] { return ended.load(); }, 60000);
  if (ended)
    provider.join();
  else
    provider.detach();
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
    waitpid(pid, &status, 0);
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
