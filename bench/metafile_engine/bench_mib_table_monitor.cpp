// Rows per second of a table of 100 rows (1,000 with QUENDAL_BENCH_LONG) through the MIB
// table monitor to the data-collector double: the provider started by the SNMP test
// starter, its own SNMP worker polling net-snmp's snmpd, whose extend configuration table
// holds as many entries (eight columns, one GETNEXT and eight GETs a row). The peer:
// snmptable -v1 of the same columns in the same run, named by the bench's own MIB module
// (mibs/). The monitor sleeps a second after every 10th row of a table, so its rate is
// bound near 10 rows a second; the bound and the rate beside those pauses are reported with
// the ratio. Needs snmpd and snmp (Debian packages).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "snmp_starter.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/automation_server.h"

namespace {

// The monitor's pauses make a poll cycle last a second per 10 rows.
const int kRows = qbench::ShortOrLong(100, 1000);
constexpr int kRowsBeforePause = 10;  // the monitor's pause: a second after every 10th row
constexpr int kRowWaitSeconds = 400;

const char* kMetafile =
    "//SNMP TEXT\n"
    "//APPL EXTBENCH netSnmpExtend 1.3.6.1.4.1.8072.1.3 @The extend configuration\n"
    "//NAME ExtendConfig K 3600\n"
    "//ATTRIBUTES\n"
    "Agent_Info D 64\n"
    "Agent_Name D 64\n"
    "Command D 64 1.3.6.1.4.1.8072.1.3.2.2.1.2\n"
    "Args D 64 1.3.6.1.4.1.8072.1.3.2.2.1.3\n"
    "Input D 64 1.3.6.1.4.1.8072.1.3.2.2.1.4\n"
    "CacheTime D 16 1.3.6.1.4.1.8072.1.3.2.2.1.5\n"
    "ExecType D 16 1.3.6.1.4.1.8072.1.3.2.2.1.6\n"
    "RunType D 16 1.3.6.1.4.1.8072.1.3.2.2.1.7\n"
    "Storage D 16 1.3.6.1.4.1.8072.1.3.2.2.1.20\n"
    "Status D 16 1.3.6.1.4.1.8072.1.3.2.2.1.21\n";

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The rows of snmptable -v1, or nothing when it failed.
std::optional<int> Snmptable(uint16_t port) {
  std::optional<std::string> out = qtest::RunProgram(
      {"/usr/bin/snmptable", "-v1", "-c", "public", "-M", MIB_DIR, "-m", "BENCH-EXTEND-MIB", "-Cf",
       ";", "-CH", "127.0.0.1:" + std::to_string(port), "BENCH-EXTEND-MIB::benchExtendTable"},
      "", 120);
  if (!out) return std::nullopt;
  std::istringstream lines(*out);
  int rows = 0;
  for (std::string line; std::getline(lines, line);) rows += line.rfind("\"/bin/echo\";", 0) == 0;
  return rows;
}

// The rows of the table at the collector double so far.
int RowsAt(datacollector::StreamPeer& collector) {
  int rows = 0;
  for (const std::vector<uint8_t>& request : collector.Requests()) {
    if (datacollector::RequestType(request) != datacollector::kDpData) continue;
    std::string name;
    for (const auto& [field, value] : datacollector::Fields(request)) {
      if (field == 0x50) name = Text(value);
      if (field == 0x51 && name == "Command" && Text(value) == "/bin/echo") {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

// snmpd with kRows extend entries, and the provider against the collector double.
struct Setup {
  std::unique_ptr<qtest::ChildProcess> snmpd;
  std::unique_ptr<datacollector::StreamPeer> collector;
  std::unique_ptr<snmp_test::SNMPProviderStarter> starter;
  DP_Anchor* anchor = nullptr;
  uint16_t port = 0;
  int startId = 0;
  std::string error;

  void StartAgent() {
    if (access("/usr/sbin/snmpd", X_OK) != 0 || access("/usr/bin/snmptable", X_OK) != 0) {
      error = "snmpd or snmptable is not installed (Debian packages snmpd, snmp)";
      return;
    }
    const std::string dir = qbench::ScratchDirectory("bench_mib_table_monitor_snmpd");
    std::filesystem::create_directories(dir + "/persistent");
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
      const uint16_t candidate = qtest::FreeLoopbackPort(SOCK_DGRAM);
      std::ofstream conf(dir + "/snmpd.conf");
      conf << "agentAddress udp:127.0.0.1:" << candidate << "\nrocommunity public 127.0.0.1\n";
      for (int i = 0; i < kRows; ++i) {
        char name[16];
        snprintf(name, sizeof name, "e%04d", i);
        conf << "extend " << name << " /bin/echo " << name << "\n";
      }
      conf.close();
      snmpd = std::make_unique<qtest::ChildProcess>(
          std::vector<std::string>{"/usr/sbin/snmpd", "-f", "-Lf", dir + "/snmpd.log", "-C", "-c",
                                   dir + "/snmpd.conf", "-p", dir + "/snmpd.pid"},
          std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + dir + "/persistent", "HOME=" + dir,
                                   "MIBS="});
      for (int i = 0; i < 40 && port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::optional<int> rows = Snmptable(candidate);
        if (rows && *rows >= kRows) port = candidate;
      }
    }
    if (port == 0)
      error = "snmptable did not list the " + std::to_string(kRows) +
              " extend entries (log: " + dir + "/snmpd.log)";
  }

  void StartProvider() {
    const std::string dir = qbench::ScratchDirectory("bench_mib_table_monitor");
    setenv("QAV_DP_HOSTNAME", "127.0.0.1", 1);
    setenv("QAVP_RB_PATH", RB_DIR, 1);
    setenv("QAV_USE_DOMAIN_NAME", "N", 1);
    if (!xdpudp::testing::UseProductProfile(dir, "PRODUCT_CODE=vq\n")) {
      error = "the product profile writer (qavpsf_writer) did not run";
      return;
    }
    std::filesystem::create_directories(dir + "/work");
    QAV0_PutEnv(("QAV_WORK_PATH=" + dir + "/work/").c_str());
    std::ofstream(dir + "/extend.mdl") << kMetafile;
    collector = std::make_unique<datacollector::StreamPeer>();
    if (!collector->ok()) {
      error = "the collector double did not listen";
      return;
    }
    starter = std::make_unique<snmp_test::SNMPProviderStarter>(
        collector->port(), std::vector<std::string>{dir + "/extend.mdl"});
    anchor = starter->Start(30000, &error);
    if (anchor != nullptr &&
        (starter->applications().empty() || starter->applications()[0] == nullptr))
      error = "the metafile did not compile";
  }

  // A start of collection of the table, as the collector's link queues one; a later one
  // joins the worker that serves the table and ends its wait for the next poll cycle.
  bool QueueStart() {
    ActionEntry* e = QAVP_AllocateActionEntry(anchor);
    if (e == nullptr) return false;
    const std::string parameter =
        "APPLNAME=EXTBENCH ATTRGROUP=EXTENDCONFIG AGENTINFO=({127.0.0.1[" + std::to_string(port) +
        "] public}) INTERVAL=3600";
    BSS1_GetLock(&e->EntryLock);
    e->ActionName = xdpudp::CopyActionText("SNMPSTARTGET");
    e->ActionOwner = xdpudp::CopyActionText("SIT1");
    e->SourceNode = xdpudp::CopyActionText("node1");
    e->ActionParm = xdpudp::CopyActionText(parameter.c_str());
    e->ActionType = QAVP_ACTION_SNMP;
    e->ActionID = ++startId;
    e->ActionFieldCount = 5;
    e->ActionStatus = 0;
    e->AutoStartEntry = 1;
    BSS1_ReleaseLock(&e->EntryLock);
    return QAVP_EnqueueActionToServer(anchor, e) == 1;
  }

  ~Setup() {
    if (starter != nullptr) starter->Stop(30000);
  }
};

// Made at the first benchmark and ended by main: the provider stops before the process's
// statics go, the runtime's table among them.
std::unique_ptr<Setup>& ThePeer() {
  static std::unique_ptr<Setup> setup;
  return setup;
}

Setup& Peer() {
  std::unique_ptr<Setup>& setup = ThePeer();
  if (setup == nullptr) {
    setup = std::make_unique<Setup>();
    setup->StartAgent();
    if (setup->error.empty()) setup->StartProvider();
  }
  return *setup;
}

void BM_MibTableMonitor(benchmark::State& state) {
  Setup& setup = Peer();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  int64_t rows = 0;
  double seconds = 0;
  for (auto _ : state) {
    const int before = RowsAt(*setup.collector);
    const auto began = std::chrono::steady_clock::now();
    if (!setup.QueueStart()) {
      state.SkipWithError("the start request was not queued");
      break;
    }
    const auto end = began + std::chrono::seconds(kRowWaitSeconds);
    int cycle = 0;
    while ((cycle = RowsAt(*setup.collector) - before) < kRows &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (cycle < kRows) {
      state.SkipWithError("the poll cycle did not bring every row to the collector in time");
      break;
    }
    rows += kRows;
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  // The pauses alone allow this many rows a second; the rate beside them is what the
  // walk itself costs.
  state.counters["pause_bound_rows_per_second"] = kRowsBeforePause;
  const double paused = static_cast<double>(rows / kRowsBeforePause);
  state.counters["rows_per_second_beside_pauses"] =
      seconds > paused ? static_cast<double>(rows) / (seconds - paused) : 0;
}

void BM_SnmptableRows(benchmark::State& state) {
  Setup& setup = Peer();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  int64_t rows = 0;
  for (auto _ : state) {
    std::optional<int> listed = Snmptable(setup.port);
    if (!listed || *listed < kRows) {
      state.SkipWithError("snmptable did not list every row");
      break;
    }
    rows += *listed;
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MibTableMonitor)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SnmptableRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// Unpinned only: a poll cycle takes its second of pause per 10 rows however the threads are
// placed.
int main(int argc, char** argv) {
  const int result = qbench::RunWithRatios(
      argc, argv,
      {{"rows per second of a table to the collector: MIB table monitor / snmptable -v1",
        "BM_MibTableMonitor", "BM_SnmptableRows", "rows_per_second", "", qbench::Better::kHigher},
       {"rows per second of the MIB table monitor / its pause bound of 10 rows a second",
        "BM_MibTableMonitor", "", "rows_per_second", "pause_bound_rows_per_second",
        qbench::Better::kHigher}});
  ThePeer().reset();
  return result;
}
