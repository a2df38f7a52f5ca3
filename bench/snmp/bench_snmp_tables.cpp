// Walking a 1,000-row usmUserTable with net-snmp's snmpbulkwalk: the engine test host
// against net-snmp's snmpd holding the same 1,000 users, in the same run. Each run is one
// complete walk; the counters give the rows it returned and the PDUs the walker received
// (the discovery report included), counted once per agent from a walk with packet dumps.
// Both agents load keys already localized ("0x..." in the host's user lines, createUser's
// -l form for snmpd): deriving 1,000 keys from passwords, a megabyte of hashing each, kept
// snmpd from answering for most of a minute. Needs snmpd and snmp (Debian packages).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "tests/host/engine_host.h"

namespace {

constexpr int kUsers = 1000;
// A localized SHA key shared by every user of both agents; the walker uses it as is (-3k).
const char kKey[] = "0x000102030405060708090a0b0c0d0e0f10111213";
const char kNameColumn[] = "1.3.6.1.6.3.15.1.2.2.1.3";  // usmUserSecurityName

std::vector<std::string> WalkCommand(uint16_t port) {
  return {"snmpbulkwalk",
          "-v3",
          "-l",
          "authNoPriv",
          "-u",
          "user1",
          "-a",
          "SHA",
          "-3k",
          kKey,
          "-On",
          "-t",
          "5",
          "-r",
          "0",
          "127.0.0.1:" + std::to_string(port),
          kNameColumn};
}

// The rows one walk printed, or none when the walk failed.
std::optional<int> Walk(uint16_t port) {
  std::optional<std::string> out = qtest::RunProgram(WalkCommand(port), "", 60);
  if (!out) return std::nullopt;
  int rows = 0;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(std::string(".") + kNameColumn + ".", 0) == 0) ++rows;
  return rows;
}

// The PDUs one walk received, from snmpbulkwalk's packet dump (written to its error output).
int ReceivedPdus(uint16_t port) {
  std::string command = "exec 2>&1 >/dev/null";
  for (const std::string& a : WalkCommand(port)) command += " '" + a + "'";
  command.insert(command.find(" '-v3'"), " '-d'");
  std::optional<std::string> out = qtest::RunProgram({"sh", "-c", command}, "", 60);
  if (!out) return 0;
  int pdus = 0;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Received ", 0) == 0) ++pdus;
  return pdus;
}

struct Agent {
  uint16_t port = 0;
  int pdus = 0;
  std::string error;
};

Agent& Ours() {
  static Agent agent;
  static snmp_test::EngineHost host;
  static bool started = [] {
    std::string dir = qbench::ScratchDirectory("bench_snmp_tables_host");
    std::ofstream config(dir + "/host.conf");
    for (int i = 1; i <= kUsers; ++i) config << "user user" << i << " SHA " << kKey << " none -\n";
    config << "group 3 user1 readers\naccess readers 3 2 all\nview all 1.3.6.1 included\n"
           << "usmtables\n";
    config.close();
    agent.error = host.Start(dir + "/host.conf");
    if (agent.error.empty()) {
      agent.port = host.port();
      agent.pdus = ReceivedPdus(agent.port);
    }
    return true;
  }();
  (void)started;
  return agent;
}

struct Snmpd {
  std::unique_ptr<qtest::ChildProcess> process;
  Agent agent;
  double start_seconds = 0;

  void Start() {
    if (access("/usr/sbin/snmpd", X_OK) != 0) {
      agent.error = "snmpd is not installed (Debian package snmpd)";
      return;
    }
    std::string dir = qbench::ScratchDirectory("bench_snmp_tables_snmpd");
    std::filesystem::create_directories(dir + "/cert_indexes");
    std::ofstream config(dir + "/snmpd.conf");
    config << "rouser user1 auth\n";
    for (int i = 1; i <= kUsers; ++i)
      config << "createUser user" << i << " SHA -l " << kKey << "\n";
    config.close();
    for (int attempt = 0; attempt < 5 && !agent.port; ++attempt) {
      uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
      auto begin = std::chrono::steady_clock::now();
      process = std::make_unique<qtest::ChildProcess>(
          std::vector<std::string>{"/usr/sbin/snmpd", "-f", "-Lf", dir + "/snmpd.log", "-C", "-c",
                                   dir + "/snmpd.conf", "-p", dir + "/snmpd.pid",
                                   "udp:127.0.0.1:" + std::to_string(port)},
          std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + dir, "HOME=" + dir, "MIBS="});
      // Ready once a walk gets the whole table; a port taken by another program never is.
      for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::optional<int> rows = Walk(port);
        if (rows && *rows == kUsers) {
          agent.port = port;
          start_seconds =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
          break;
        }
      }
    }
    if (!agent.port) {
      agent.error = "snmpd did not serve the 1,000 users (log: " + dir + "/snmpd.log)";
      return;
    }
    agent.pdus = ReceivedPdus(agent.port);
  }
};

Snmpd& Peer() {
  static Snmpd snmpd;
  static bool started = (snmpd.Start(), true);
  (void)started;
  return snmpd;
}

void RunWalks(benchmark::State& state, const Agent& agent) {
  if (!agent.error.empty()) {
    state.SkipWithError(agent.error.c_str());
    return;
  }
  int rows = 0;
  for (auto _ : state) {
    std::optional<int> walked = Walk(agent.port);
    if (!walked || *walked != kUsers) {
      state.SkipWithError("the walk did not return every row");
      return;
    }
    rows = *walked;
  }
  state.counters["rows"] = rows;
  state.counters["pdus"] = agent.pdus;
}

void BM_OurUserTableWalk(benchmark::State& state) { RunWalks(state, Ours()); }
void BM_SnmpdUserTableWalk(benchmark::State& state) {
  Snmpd& snmpd = Peer();
  RunWalks(state, snmpd.agent);
  state.counters["start_s"] = snmpd.start_seconds;
}

BENCHMARK(BM_OurUserTableWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_SnmpdUserTableWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

QBENCH_MAIN({{"wall time per walk of 1,000 users: ours / snmpd", "BM_OurUserTableWalk",
              "BM_SnmpdUserTableWalk", "", ""},
             {"PDUs per walk: ours / snmpd", "BM_OurUserTableWalk", "BM_SnmpdUserTableWalk", "pdus",
              "pdus"}})
