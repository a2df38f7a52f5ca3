// GETNEXT steps down one column of a table of at least 1,000 rows held by net-snmp's
// snmpd: hrSWRunName, with 1,000 sleeping children of the benchmark among the host's
// processes. Ours: the engine's GETNEXT step (QAVP_SNMPretrieveCurrentVarInstance), one
// request outstanding on its socket; the peer: snmpwalk -v1 of the same column, in the
// same run. Needs snmpd and snmp (Debian packages).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "xdpudp/ber.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/storage.h"

namespace {

constexpr int kChildren = 1000;
const std::string kColumn = "1.3.6.1.2.1.25.4.2.1.2";

// The sleeping children: ended and reaped with the object.
struct Sleepers {
  std::vector<pid_t> pids;
  Sleepers() {
    for (int i = 0; i < kChildren; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        execl("/bin/sleep", "sleep", "3600", static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid > 0) pids.push_back(pid);
    }
  }
  ~Sleepers() {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
};

// The instances (".<pid>") of the column in net-snmp's printout of its answers (-On),
// one a line.
std::vector<std::string> InstancesPrinted(const std::string& out) {
  std::vector<std::string> instances;
  std::istringstream lines(out);
  const std::string prefix = "." + kColumn;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix + ".", 0) == 0)
      instances.push_back(line.substr(prefix.size(), line.find(' ') - prefix.size()));
  return instances;
}

// The instances of the column as snmpwalk -v1 lists them, or nothing when it failed.
std::optional<std::vector<std::string>> SnmpWalk(uint16_t port) {
  std::optional<std::string> out =
      qtest::RunProgram({"/usr/bin/snmpwalk", "-v1", "-c", "public", "-On", "-M", "/dev/null",
                         "127.0.0.1:" + std::to_string(port), kColumn},
                        "", 120);
  if (!out) return std::nullopt;
  return InstancesPrinted(*out);
}

// Why a walk of the column is not whole, or "": it must hold every sleeping child (the
// rows that stay while the host's other processes come and go) and end where the column
// ends, which snmpgetnext of its last instance shows (snmpd keeps the table it read for a
// while, so the two see the same rows).
std::string NotWhole(const std::vector<std::string>& walked, const std::vector<pid_t>& sleepers,
                     uint16_t port) {
  std::set<std::string> seen(walked.begin(), walked.end());
  for (pid_t pid : sleepers)
    if (seen.count("." + std::to_string(pid)) == 0)
      return "the walk of " + std::to_string(walked.size()) + " rows lacks the sleeping child " +
             std::to_string(pid);
  std::optional<std::string> after =
      qtest::RunProgram({"/usr/bin/snmpgetnext", "-v1", "-c", "public", "-On", "-M", "/dev/null",
                         "127.0.0.1:" + std::to_string(port), kColumn + walked.back()},
                        "", 60);
  if (!after) return "snmpgetnext after the walk's last row failed";
  if (!InstancesPrinted(*after).empty())
    return "the walk ended early, at " + walked.back() + " of " + std::to_string(walked.size()) +
           " rows: " + after->substr(0, after->find('\n'));
  return "";
}

struct Snmpd {
  std::unique_ptr<Sleepers> sleepers;
  std::unique_ptr<qtest::ChildProcess> process;
  uint16_t port = 0;
  std::string error;

  void Start() {
    if (access("/usr/sbin/snmpd", X_OK) != 0 || access("/usr/bin/snmpwalk", X_OK) != 0) {
      error = "snmpd or snmpwalk is not installed (Debian packages snmpd, snmp)";
      return;
    }
    sleepers = std::make_unique<Sleepers>();
    std::string dir = qbench::ScratchDirectory("bench_snmp_getnext_snmpd");
    qbench::WriteFile(dir + "/snmpd.conf", "rocommunity public 127.0.0.1\n");
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
      uint16_t candidate = qtest::FreeLoopbackPort(SOCK_DGRAM);
      process = std::make_unique<qtest::ChildProcess>(
          std::vector<std::string>{"/usr/sbin/snmpd", "-f", "-Lf", dir + "/snmpd.log", "-C", "-c",
                                   dir + "/snmpd.conf", "-p", dir + "/snmpd.pid",
                                   "udp:127.0.0.1:" + std::to_string(candidate)},
          std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + dir, "HOME=" + dir, "MIBS="});
      for (int i = 0; i < 40 && port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::optional<std::vector<std::string>> rows = SnmpWalk(candidate);
        if (rows && rows->size() >= static_cast<size_t>(kChildren)) port = candidate;
      }
    }
    if (port == 0) error = "snmpd did not list 1,000 processes (log: " + dir + "/snmpd.log)";
  }
};

Snmpd& Peer() {
  static Snmpd snmpd;
  static bool started = (snmpd.Start(), true);
  (void)started;
  return snmpd;
}

// One walk of the column with the engine's GETNEXT steps: the instances of the rows named.
std::vector<std::string> OurWalk(int socket, const sockaddr_in& agent) {
  std::string instance;
  uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE];
  std::vector<std::string> steps;
  for (int32_t id = 1;; ++id) {
    uint8_t* field = nullptr;
    int32_t length = 0;
    if (QAV0_FormatOIDfromString((kColumn + instance).c_str(), &field, &length) != 1) break;
    int message = QAVP_SNMPconstructPDUbuffer(buffer, sizeof buffer, QAVP_SNMP_GETNEXT, field,
                                              length, nullptr, 0, id, "public");
    QAV0_FreeStorage(&field);
    char next[QAVP_SNMP_INSTANCE_SIZE] = "";
    int error = 0;
    if (QAVP_SNMPretrieveCurrentVarInstance(socket, buffer, message, sizeof buffer, next, id,
                                            reinterpret_cast<const sockaddr*>(&agent),
                                            kColumn.c_str(), nullptr, &error) != 1)
      break;
    instance = next;
    steps.push_back(instance);
  }
  return steps;
}

void BM_OurGetNextColumn(benchmark::State& state) {
  Snmpd& snmpd = Peer();
  if (!snmpd.error.empty()) {
    state.SkipWithError(snmpd.error.c_str());
    return;
  }
  int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(snmpd.port);
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int64_t steps = 0;
  size_t rows = 0;
  for (auto _ : state) {
    const std::vector<std::string> walked = OurWalk(socket, agent);
    rows = walked.size();
    state.PauseTiming();
    const std::string why = walked.empty() ? "the walk found no row"
                                           : NotWhole(walked, snmpd.sleepers->pids, snmpd.port);
    state.ResumeTiming();
    if (!qbench::Require(state, why.empty(), why.c_str())) break;
    steps += static_cast<int64_t>(rows);
  }
  close(socket);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["steps_per_second"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

void BM_SnmpwalkColumn(benchmark::State& state) {
  Snmpd& snmpd = Peer();
  if (!snmpd.error.empty()) {
    state.SkipWithError(snmpd.error.c_str());
    return;
  }
  int64_t steps = 0;
  size_t rows = 0;
  for (auto _ : state) {
    std::optional<std::vector<std::string>> walked = SnmpWalk(snmpd.port);
    state.PauseTiming();
    const std::string why = !walked || walked->empty()
                                ? "snmpwalk failed"
                                : NotWhole(*walked, snmpd.sleepers->pids, snmpd.port);
    state.ResumeTiming();
    if (!qbench::Require(state, why.empty(), why.c_str())) break;
    rows = walked->size();
    steps += static_cast<int64_t>(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["steps_per_second"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_OurGetNextColumn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SnmpwalkColumn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

QBENCH_MAIN({{"GETNEXT steps per second down hrSWRunName: ours / snmpwalk -v1",
              "BM_OurGetNextColumn", "BM_SnmpwalkColumn", "steps_per_second", "",
              qbench::Better::kHigher}});
