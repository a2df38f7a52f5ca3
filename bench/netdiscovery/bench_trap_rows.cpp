// Traps per second turned into TRAP rows without loss: the trap monitor's receive steps
// (wait, decode, look up, row, hand-over to the engine) on a loopback socket, against
// net-snmp's snmptrapd given the same datagram stream in the same run (the harness of
// bench_snmp_traps: the sender keeps at most a window ahead of what the receiver counted).
// Streams: SNMPv1, SNMPv2c, and SNMPv1 from 64 agent addresses that do not resolve. All of
// it runs in a network namespace without a route to any name server, so a look-up fails
// at once rather than after the resolver's time-out. Needs snmptrapd (Debian package
// snmptrapd) and network namespaces (root).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery_fixture.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "trap_bytes.h"
#include "trap_monitor.h"

using Clock = std::chrono::steady_clock;
using namespace qavsnmp::testing;

namespace {

// Sends prebuilt trap datagrams over loopback to one of two receivers and measures how fast that
// receiver counts them. main builds the streams, enters a private network namespace and only then
// starts the receivers, leaving them, or the reason they are missing, in globals that the
// benchmarks read. Both benchmarks use the same Send loop and differ only in the counting
// function: one reads an atomic raised by the receiver thread, the other reads new lines from
// snmptrapd's log.
constexpr int kTraps = 3000;
// The most datagrams that may be sent but not yet counted. Lost ones keep their place in the
// window, so after 32 losses sending stops and the stall limit ends the run.
constexpr int kWindow = 32;
constexpr int kStallMs = 2000;
const char kSnmptrapd[] = "/usr/sbin/snmptrapd";

// Indexed by the benchmark argument, so the order here and the Arg values must agree.
std::vector<Bytes> g_streams[3];

void MakeStreams() {
  for (int i = 0; i < kTraps; ++i) {
    Bytes binding = Bind("1.3.6.1.2.1.1.6.0", Text("trap " + std::to_string(i)));
    g_streams[0].push_back(
        V1Trap("public", "1.3.6.1.4.1.32473.19.9", {127, 0, 0, 1}, 6, 1, 100, binding));
    g_streams[1].push_back(
        V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.4.1.32473.19.9.0.1"), binding}), i));
    // Runs from 1 to 64 and starts over: i = 63 gives 64 and i = 64 gives 1 again.
    uint8_t host = static_cast<uint8_t>(1 + i % 64);
    g_streams[2].push_back(
        V1Trap("public", "1.3.6.1.4.1.32473.19.9", {10, 99, 0, host}, 6, 1, 100, binding));
  }
}

// An engine that only counts TRAP rows.
class CountingEngine : public RecordingEngine {
 public:
  // Called on the receiver thread while Send polls the total from another. Relaxed order is enough
  // because no other data is read on the strength of this number.
  void MoveDataToDCH(qavsnmp::ProviderTable, int, const char*, int) override {
    rows.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<long> rows{0};
};

// The monitor's receive steps on one thread over a loopback socket.
struct OurReceiver {
  CountingEngine engine;
  TrapManagementEntry* entry = nullptr;
  uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::thread thread;

  OurReceiver() {
    QAV0_InitializeProductSpec("", 1);
    // Must come before the entry is made, which takes the block that QAVS_GetNCB returns.
    QAVS_InitializeNCB(&engine);
    entry = QAVS_NewTrapManagementEntry(QAVS_GetNCB());
    entry->TrapCommBuffer =
        static_cast<uint8_t*>(QAV0_GetStorage(qavsnmp::kTrapCommBufferLength + 4));
    entry->TrapDataBuffer = static_cast<char*>(QAV0_GetStorage(qavsnmp::kTrapDataBufferLength));
    entry->PortSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Asks for 4,194,304 bytes; the kernel may grant less, since it caps SO_RCVBUF at a system
    // limit.
    int size = 4 << 20;
    setsockopt(entry->PortSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so the kernel picks a free one, and getsockname below
    // reads back which.
    bind(entry->PortSocket, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(entry->PortSocket, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    // Started last, because the thread uses the entry, its buffers and the bound socket at once
    // and without a lock.
    thread = std::thread([this] {
      while (!stop) {
        // A zero result leads back to the check of stop. Otherwise the inner loop drains the
        // socket, so one wake-up can deliver many rows.
        if (QAVS_WaitForSNMPtrap(entry) == 0) continue;
        while (QAVS_ReceiveTrapToBuffer(entry) != 0) QAVS_DeliverTrapRow(entry);
      }
    });
  }
  ~OurReceiver() {
    // Both flags are set before the join, and the entry and the block are released only after it,
    // since the thread uses them until it ends.
    stop = true;
    QAVS_GetNCB()->NetworkShutdown = 1;
    thread.join();
    QAVS_ReleaseTrapManagementEntry(&entry);
    QAVS_ReleaseNCB();
  }
};

struct Snmptrapd {
  std::string directory;
  std::unique_ptr<qtest::ChildProcess> process;
  uint16_t port = 16200;
  std::ifstream log;
  long counted = 0;

  bool Start(const qtest::NetworkNamespace& ns) {
    if (access(kSnmptrapd, X_OK) != 0) return false;
    directory = qbench::ScratchDirectory("bench_trap_rows");
    std::filesystem::create_directories(directory + "/cert_indexes");
    std::ofstream(directory + "/snmptrapd.conf") << "disableAuthorization yes\n";
    std::string log_path = directory + "/traps.log";
    // The format "T\n" makes snmptrapd write one line holding just T for each trap, which is what
    // Count looks for.
    process = std::make_unique<qtest::ChildProcess>(ns.Exec(
        {"env", "SNMP_PERSISTENT_DIR=" + directory, "HOME=" + directory,
         "MIBS=", "MIBDIRS=/nonexistent", kSnmptrapd, "-f", "-Lf", log_path, "-On", "-C", "-c",
         directory + "/snmptrapd.conf", "-F", "T\n", "udp:127.0.0.1:" + std::to_string(port)}));
    // Waits up to 5 s (100 times 50 ms) for the version banner as the log's first line. The banner
    // is then read past, so that Count begins at the first trap.
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream probe(log_path);
      std::string line;
      if (std::getline(probe, line) && line.find("NET-SNMP version") != std::string::npos) {
        log.open(log_path);
        std::getline(log, line);
        return true;
      }
    }
    return false;
  }
  // Reads only what was appended since the last call, so Start must have succeeded first. A line
  // still lacking its newline sets eof; the position goes back to its start and it is counted
  // once, on a later call. Without clear() the stream would stay at end of file for good.
  long Count() {
    std::string line;
    for (;;) {
      std::streampos at = log.tellg();
      if (!std::getline(log, line) || log.eof()) {
        log.clear();
        log.seekg(at);
        return counted;
      }
      if (line == "T") ++counted;
    }
  }
};

struct Outcome {
  long received = 0;
  double seconds = 0;
};

template <typename Counter>
Outcome Send(const std::vector<Bytes>& stream, uint16_t port, Counter count) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  // The receivers' totals carry on from stream to stream, so progress is measured from here: with
  // 3,000 already counted, a total of 3,001 means one trap seen.
  long base = count();
  auto start = Clock::now();
  auto last_progress = start;
  long seen = 0;
  size_t sent = 0;
  while (seen < static_cast<long>(stream.size())) {
    long now_seen = count() - base;
    if (now_seen != seen) last_progress = Clock::now();
    seen = now_seen;
    // With 40 sent and 8 counted the gap is 32 and the sender waits; at 9 counted it is 31 and one
    // more goes out.
    if (sent < stream.size() && static_cast<long>(sent) - seen < kWindow) {
      sendto(fd, stream[sent].data(), stream[sent].size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to);
      ++sent;
      continue;
    }
    if (Clock::now() - last_progress > std::chrono::milliseconds(kStallMs)) break;
    std::this_thread::yield();
  }
  // When traps were lost, the clock stops at the last progress, which keeps the 2 s stall wait out
  // of the rate.
  auto end = seen < static_cast<long>(stream.size()) ? last_progress : Clock::now();
  close(fd);
  return {seen, std::chrono::duration<double>(end - start).count()};
}

void Report(benchmark::State& state, const Outcome& o, size_t sent) {
  // If nothing arrived, the end equals the start and the time is 0, so the rate is reported as 0
  // instead of dividing by it.
  state.counters["traps_per_second"] = o.seconds > 0 ? o.received / o.seconds : 0;
  state.counters["lost"] = static_cast<double>(sent) - static_cast<double>(o.received);
}

OurReceiver* g_ours = nullptr;
Snmptrapd* g_trapd = nullptr;
std::string g_error;

void BM_TrapMonitorRows(benchmark::State& state) {
  if (!g_error.empty()) return state.SkipWithError(g_error.c_str());
  const auto& stream = g_streams[state.range(0)];
  Outcome o;
  for (auto _ : state) o = Send(stream, g_ours->port, [] { return g_ours->engine.rows.load(); });
  Report(state, o, stream.size());
}

void BM_Snmptrapd(benchmark::State& state) {
  if (!g_error.empty()) return state.SkipWithError(g_error.c_str());
  // A missing snmptrapd skips only this benchmark; the trap monitor's still runs.
  if (g_trapd == nullptr)
    return state.SkipWithError("snmptrapd did not start (Debian package snmptrapd)");
  const auto& stream = g_streams[state.range(0)];
  Outcome o;
  for (auto _ : state) o = Send(stream, g_trapd->port, [] { return g_trapd->Count(); });
  Report(state, o, stream.size());
}

// Argument 0: SNMPv1, 1: SNMPv2c, 2: SNMPv1 from senders that do not resolve.
BENCHMARK(BM_TrapMonitorRows)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snmptrapd)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  MakeStreams();
  // Destruction runs in reverse: snmptrapd and the receiver thread go first, then the namespace is
  // left, and last it is removed.
  qtest::NetworkNamespace ns("btr");
  std::unique_ptr<qtest::EnterNetworkNamespace> inside;
  std::unique_ptr<OurReceiver> ours;
  Snmptrapd trapd;
  if (!ns.ok()) {
    g_error = ns.error();
  } else {
    inside = std::make_unique<qtest::EnterNetworkNamespace>(ns);
    if (!inside->entered()) g_error = "the benchmark could not enter its namespace";
  }
  if (g_error.empty()) {
    ours = std::make_unique<OurReceiver>();
    g_ours = ours.get();
    if (trapd.Start(ns)) g_trapd = &trapd;
  }
  return qbench::RunWithRatios(
      argc, argv,
      {{"traps per second into rows without loss: trap monitor / snmptrapd", "BM_TrapMonitorRows",
        "BM_Snmptrapd", "traps_per_second", "traps_per_second"}},
      qbench::Placement::kUnpinned);
}
