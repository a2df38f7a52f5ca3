// The host program with the shipped host agent definition, through the monitoring-server
// double: its Processor, Memory, Process and Availability tables reach the server, and a
// situation on the Availability status fires when the watched process is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/monitored_host.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

namespace fs = std::filesystem;

std::string Copy(const std::string& from, const std::string& name) {
  fs::path path = fs::path(qtest::NamedDirectory("programs", false)) / name;
  // A copy left running by an earlier run keeps its image; this run gets a new file.
  fs::remove(path);
  fs::copy_file(from, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

class HostAvailability : public testing::Test {
 protected:
  void SetUp() override {
    // The watched process, with a child of its own.
    const std::string watched = Copy("/bin/sh", "zqwatched");
    sleeper_ = Copy("/bin/sleep", "zqsleeper");
    watched_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{watched, "-c", sleeper_ + " 300 & wait"});
    ASSERT_TRUE(watched_->started());

    const std::string dir = qtest::NamedDirectory("host_availability", true);
    std::string port;
    hub_ = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-attributes", QUENDAL_ATTRLIB}, {},
                                     qtest::NamedDirectory("host_availability_hub", true), &port);
    ASSERT_NE(hub_, nullptr) << "the double found no free port to serve on";
    host_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{GNXHOST, "TEST"},
        std::vector<std::string>{"AGENT_REF_FILE=" QUENDAL_HOST_DEFINITION,
                                 "KXH_WATCHED_PROCESS=zqwatched", "VEXO_HOSTNAME=GNXAVAIL",
                                 "VEXO_IP_PORT=0", "VEXO_RECONNECT_WAIT=1",
                                 "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y",
                                 "GNX_DP_CACHE_TTL=1"},
        dir);
    ASSERT_NE("", qtest::WaitUntilConnected(*hub_)) << hub_->seen();
  }
  void TearDown() override {
    if (host_ != nullptr) {
      kill(host_->pid(), SIGTERM);
      EXPECT_EQ(0, host_->Finish(30)) << "a clean stop";
    }
    if (hub_ != nullptr) hub_->Send("quit");
  }

  // The rows of the first sample of a report on the table.
  std::vector<std::string> Report(const std::string& table) {
    hub_->Send("report " + node_ + " KXHAGENT " + table + " -");
    return Rows(30, [](const std::vector<std::string>&) { return true; });
  }

  // Rows of the request started last, sample after sample, until done says they are
  // enough or the time is up; the request is stopped then. A busy agent may send the first
  // sample before the double prints that the request started, so samples are kept by
  // request until the start names the one to read.
  template <typename Done>
  std::vector<std::string> Rows(int seconds, Done done) {
    struct Sample {
      std::vector<std::string> rows;
      size_t expected = 0;
    };
    std::map<std::string, Sample> samples;
    std::string proxy, reading;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (auto it = samples.find(proxy); !proxy.empty() && it != samples.end() &&
                                         it->second.rows.size() >= it->second.expected &&
                                         done(it->second.rows))
        break;
      std::string line = hub_->ReadLine(seconds);
      if (line.empty()) break;
      const bool row = line.rfind("DECODED ", 0) == 0 || line.rfind("ROW ", 0) == 0;
      if (!row) reading.clear();
      if (line.rfind("STARTED ", 0) == 0 && proxy.empty()) {
        proxy = qtest::Field(line, "proxy");
      } else if (line.rfind("SAMPLE ", 0) == 0) {
        reading = qtest::Field(line, "proxy");
        samples[reading] = Sample{{}, std::stoul(qtest::Field(line, "rows"))};
      } else if (row && !reading.empty()) {
        samples[reading].rows.push_back(line);
      }
    }
    std::vector<std::string> rows;
    if (auto it = samples.find(proxy); !proxy.empty() && it != samples.end()) rows = it->second.rows;
    EXPECT_NE("", proxy) << hub_->seen();
    if (!proxy.empty()) hub_->Send("stop " + proxy);
    return rows;
  }

  static std::map<std::string, std::string> ByComponent(const std::vector<std::string>& rows,
                                                        const std::string& attribute) {
    std::map<std::string, std::string> values;
    for (const std::string& row : rows)
      values[qtest::QuotedField(row, "Application_Component")] = qtest::QuotedField(row, attribute);
    return values;
  }

  const std::string node_ = "GNXAVAIL:XH";
  std::string sleeper_;
  std::unique_ptr<qtest::ChildProcess> watched_, hub_, host_;
};

TEST_F(HostAvailability, ShippedTablesReachTheServerAndAKilledProcessFiresItsSituation) {
  // Processors: one row per processor and the total.
  std::vector<std::string> cpus = Report("KXHCPU");
  EXPECT_EQ(cpus.size(), static_cast<size_t>(sysconf(_SC_NPROCESSORS_CONF)) + 1) << hub_->seen();
  bool total = false;
  for (const std::string& row : cpus) total |= qtest::QuotedField(row, "Processor") == "_Total";
  EXPECT_TRUE(total) << hub_->seen();
  // Memory: one row, some memory available.
  std::vector<std::string> memory = Report("KXHMEM");
  ASSERT_EQ(memory.size(), 1u) << hub_->seen();
  EXPECT_GT(std::stol(qtest::QuotedField(memory[0], "Available_MBytes")), 0);
  // Processes: the watched one among them, with its parent.
  std::map<std::string, std::string> parents;
  for (const std::string& row : Report("KXHPROC"))
    parents[qtest::QuotedField(row, "ID_Process")] = qtest::QuotedField(row, "Creating_Process_ID");
  EXPECT_EQ(parents[std::to_string(watched_->pid())], std::to_string(getpid())) << hub_->seen();

  // Availability: the data provider, the watched process and its child are up.
  std::vector<std::string> rows = Report("KXHAVAIL");
  std::map<std::string, std::string> status = ByComponent(rows, "Status");
  std::map<std::string, std::string> pid = ByComponent(rows, "PID");
  // Every data provider on this host matches; this one is up among them.
  bool host_up = false;
  for (const std::string& row : rows)
    host_up |= qtest::QuotedField(row, "Application_Component") == "Data provider" &&
               qtest::QuotedField(row, "PID") == std::to_string(host_->pid()) &&
               qtest::QuotedField(row, "Status") == "1";
  EXPECT_TRUE(host_up) << hub_->seen();
  EXPECT_EQ(status["Watched process"], "1") << hub_->seen();
  EXPECT_EQ(pid["Watched process"], std::to_string(watched_->pid()));
  EXPECT_EQ(status["Subprocess of Watched process"], "1") << hub_->seen();
  EXPECT_EQ(ByComponent(rows, "Name")["Subprocess of Watched process"], "zqsleeper");

  // A situation on the down status: silent while the process runs, fired once it is killed.
  hub_->Send("start " + node_ + " WATCHDOWN KXHAGENT KXHAVAIL 1000 - Status:EQ:0");
  auto watched_down = [](const std::vector<std::string>& sample) {
    for (const std::string& row : sample)
      if (qtest::QuotedField(row, "Application_Component") == "Watched process") return true;
    return false;
  };
  std::thread killer([this] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Killed and reaped: a process not yet reaped still has its name in the table.
    kill(-watched_->pid(), SIGKILL);  // with its child, which would outlive the test
    watched_->Finish(10);
  });
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> fired = Rows(40, watched_down);
  const auto waited = std::chrono::steady_clock::now() - started;
  killer.join();
  ASSERT_TRUE(watched_down(fired)) << hub_->seen();
  EXPECT_GE(waited, std::chrono::seconds(3)) << "no row while the process ran\n" << hub_->seen();
  for (const std::string& row : fired) {
    if (qtest::QuotedField(row, "Application_Component") != "Watched process") continue;
    EXPECT_EQ(qtest::QuotedField(row, "Status"), "0") << row;
    EXPECT_EQ(qtest::QuotedField(row, "Name"), "zqwatched") << row;
    EXPECT_EQ(qtest::QuotedField(row, "PID"), "0") << row;
  }
}

}  // namespace
