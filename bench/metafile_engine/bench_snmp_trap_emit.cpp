// Traps per second delivered to net-snmp's snmptrapd on the loopback. Ours: TRAPEMIT
// actions through the engine's trap emitter (QAVP_EmitSNMPtrap), one after another; the
// peer: snmptrap -v1 sending the same enterprise-specific trap in a loop, what a user
// scripts instead, in the same run. A round counts only when snmptrapd printed every trap
// of it. Needs snmptrapd and snmp (Debian packages).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/snmp_trap.h"
#include "xdpudp/storage.h"

namespace {

constexpr int kOurTrapsPerRound = 200;
// Traps sent ahead of what snmptrapd printed: more at once would overflow its receive
// queue on a busy machine, and a trap lost there is no fault of the sender.
constexpr int kWindow = 25;
constexpr int kPeerTrapsPerRound = 20;  // one process each

struct Receiver {
  std::unique_ptr<qtest::ChildProcess> process;
  int port = 0;
  std::string error;

  void Start() {
    if (access("/usr/sbin/snmptrapd", X_OK) != 0 || access("/usr/bin/snmptrap", X_OK) != 0) {
      error = "snmptrapd or snmptrap is not installed (Debian packages snmptrapd, snmp)";
      return;
    }
    const std::string dir = qbench::ScratchDirectory("bench_snmp_trap_emit");
    std::ofstream(dir + "/snmptrapd.conf") << "disableAuthorization yes\n";
    for (int attempt = 0; attempt < 5 && process == nullptr; ++attempt) {
      port = qtest::FreeLoopbackPort(SOCK_DGRAM);
      process = std::make_unique<qtest::ChildProcess>(
          std::vector<std::string>{"/usr/sbin/snmptrapd", "-f", "-Lo", "-On", "-C", "-c",
                                   dir + "/snmptrapd.conf", "-F", "TRAP %q\n",
                                   "udp:127.0.0.1:" + std::to_string(port)},
          std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + dir, "HOME=" + dir,
                                   "MIBS=", "MIBDIRS=/nonexistent"});
      if (process->WaitFor("NET-SNMP version", 10).empty()) process.reset();
    }
    if (process == nullptr) error = "snmptrapd did not start";
  }

  // Reads the receiver's lines until count traps were printed; false after 10 s without one.
  bool Received(int count) {
    while (count > 0) {
      const std::string line = process->ReadLine(10);
      if (line.empty()) return false;
      if (line.rfind("TRAP ", 0) == 0) --count;
    }
    return true;
  }
};

Receiver& Trapd() {
  static Receiver receiver;
  static bool started = (receiver.Start(), true);
  (void)started;
  return receiver;
}

void BM_OurTrapEmit(benchmark::State& state) {
  Receiver& trapd = Trapd();
  if (!trapd.error.empty()) {
    state.SkipWithError(trapd.error.c_str());
    return;
  }
  DP_Anchor anchor{};
  anchor.StartTime = time(nullptr);
  std::string parameter = "DEST(127.0.0.1[" + std::to_string(trapd.port) +
                          "]) SIT(CPU_High) NODE(host1:NT) SEV(Critical) CAT(Status_Events) "
                          "PRED(*VALUE CPU > 90)";
  int64_t traps = 0;
  for (auto _ : state) {
    for (int i = 0; i < kOurTrapsPerRound; ++i) {
      ActionEntry entry{};
      entry.ActionParm = parameter.data();
      QAVP_EmitSNMPtrap(&anchor, &entry);
      const int status = entry.ActionStatus;
      QAV0_FreeStorage(&entry.ActionResult);
      if (!qbench::Require(state, status == 0, "a trap was not sent") ||
          ((i + 1) % kWindow == 0 &&
           !qbench::Require(state, trapd.Received(kWindow), "snmptrapd did not print every trap")))
        return;
    }
    if (!qbench::Require(state, trapd.Received(kOurTrapsPerRound % kWindow),
                         "snmptrapd did not print every trap"))
      return;
    traps += kOurTrapsPerRound;
  }
  state.counters["traps_per_second"] =
      benchmark::Counter(static_cast<double>(traps), benchmark::Counter::kIsRate);
}

void BM_SnmptrapV1(benchmark::State& state) {
  Receiver& trapd = Trapd();
  if (!trapd.error.empty()) {
    state.SkipWithError(trapd.error.c_str());
    return;
  }
  const std::string e = std::string(".") + QAVP_TRAP_ENTERPRISE + ".1";
  const std::vector<std::string> command = {"/usr/bin/snmptrap",
                                            "-v1",
                                            "-c",
                                            "public",
                                            "-M",
                                            "/dev/null",
                                            "127.0.0.1:" + std::to_string(trapd.port),
                                            e + ".3",
                                            "",
                                            "6",
                                            "13",
                                            "",
                                            e + ".2.1.1.1.1",
                                            "s",
                                            "CPU_High",
                                            e + ".2.1.1.1.2",
                                            "s",
                                            "host1:NT",
                                            e + ".2.1.1.1.6",
                                            "i",
                                            "4",
                                            e + ".2.1.4.0",
                                            "i",
                                            "3",
                                            e + ".2.1.1.1.5",
                                            "s",
                                            "*VALUE CPU > 90"};
  int64_t traps = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPeerTrapsPerRound; ++i)
      if (!qtest::RunProgram(command, "", 10)) {
        state.SkipWithError("snmptrap failed");
        return;
      }
    if (!trapd.Received(kPeerTrapsPerRound)) {
      state.SkipWithError("snmptrapd did not print every trap");
      return;
    }
    traps += kPeerTrapsPerRound;
  }
  state.counters["traps_per_second"] =
      benchmark::Counter(static_cast<double>(traps), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_OurTrapEmit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SnmptrapV1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

QBENCH_MAIN({{"traps per second delivered to snmptrapd: TRAPEMIT / snmptrap -v1", "BM_OurTrapEmit",
              "BM_SnmptrapV1", "traps_per_second", "", qbench::Better::kHigher}});
