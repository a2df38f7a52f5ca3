// The host program end to end with a custom-provider client list whose executable is the
// client double: a situation at the monitoring-server double receives the client's rows;
// a client that is killed shows GENERIC_ERROR in the status table, is started again by the
// connection check (GNX_CPS_LISTENTIME=1) and serves rows again; a take-action whose task
// the client declared goes to it by the task's name and its code and output lines come
// back as rows of the take-action status table.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/hex_fixture.h"
#include "qtest/monitor_report.h"
#include "qtest/monitored_host.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

// The agent definition (its client's command left as COMMAND) and the attribute file,
// shared with the client library's end-to-end test. Row layout: ORIGINNODE 32, TIMESTAMP
// 16, then the group's attributes.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tests/fixtures/custom_host/" +
                   name);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Where the status table's output and command columns lie in its rows.
constexpr size_t kOutputAt = 192, kOutputWidth = 64, kCommandAt = 256, kCommandWidth = 128;

// The bytes of a "ROW <n> <hex>" line.
std::string RowText(const std::string& line) {
  const std::vector<uint8_t> bytes = qtest::ParseFixture(line.substr(line.rfind(' ') + 1));
  return std::string(bytes.begin(), bytes.end());
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

class CustomHost : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("gnxhost_custom", true);
    std::string definition = Fixture("agent.xml");
    const std::string command =
        std::string("/usr/bin/python3 ") + CPCI_CLIENT + " --config " + dir_ + "/client.json";
    definition.replace(definition.find("COMMAND"), 7, command);
    WriteFile(dir_ + "/agent.xml", definition);
    WriteFile(dir_ + "/kxd.atr", Fixture("kxd.atr"));
    WriteFile(
        dir_ + "/client.json",
        "{\"ver\": 5, \"groups\": [[\"Custom\", \"1\"]], \"pidfile\": \"" + dir_ +
            "/client.pid\", \"answers\": {\"Custom\": {\"rows\": [[\"c1\", 1], [\"c2\", 2]]}}, "
            "\"tasks\": {\"SHOWIT\": {\"rc\": 0, \"output\": [[\"first\", null], [\"second\", "
            "null]]}}}");
    std::string port;
    hub_ = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-attributes", dir_}, {},
                                     qtest::NamedDirectory("gnxhost_custom_hub", true), &port);
    ASSERT_NE(hub_, nullptr) << "the double found no free port to serve on";
    node_ = "GNXCUS:XD";
    std::vector<std::string> env = {"AGENT_REF_FILE=" + dir_ + "/agent.xml",
                                    "VEXO_HOSTNAME=GNXCUS",
                                    "VEXO_IP_PORT=0",
                                    "VEXO_RECONNECT_WAIT=1",
                                    "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
                                    "JQ_MALVODIRECT=Y",
                                    "GNX_DP_CACHE_TTL=1",
                                    "GNX_CPS_LISTENTIME=1",
                                    "QUENDAL_HOME=" + dir_};
    host_ =
        std::make_unique<qtest::ChildProcess>(std::vector<std::string>{GNXHOST, "TEST"}, env, dir_);
    ASSERT_NE("", qtest::WaitUntilConnected(*hub_)) << hub_->seen();
  }
  void TearDown() override {
    if (host_ != nullptr) {
      kill(host_->pid(), SIGTERM);
      EXPECT_EQ(0, host_->Finish(60)) << "a clean stop";
    }
    if (hub_ != nullptr) hub_->Send("quit");
    // The double ends when the host's shutdown message reaches it.
    std::string pid = ReadFile(dir_ + "/client.pid");
    if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
  }

  // The rows of one report on a table.
  std::vector<std::string> Report(const std::string& table, int seconds = 40) {
    qtest::ReportRows report =
        qtest::SendReport(*hub_, "report " + node_ + " KXDAGENT " + table + " -", seconds);
    EXPECT_TRUE(report.complete) << table << "\n" << hub_->seen();
    return report.rows;
  }

  static std::vector<std::string> Names(const std::vector<std::string>& rows) {
    std::vector<std::string> names;
    for (const std::string& r : rows) names.push_back(qtest::QuotedField(r, "Name"));
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string StatusError(const std::string& group) {
    for (const std::string& row : Report("KXDPOS"))
      if (qtest::QuotedField(row, "Group") == group) return qtest::QuotedField(row, "Error");
    return "";
  }

  // Repeats the report until the names come, for a client still starting.
  std::vector<std::string> NamesOnceServed(int seconds = 40) {
    std::vector<std::string> names;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (names.empty() && std::chrono::steady_clock::now() < until) {
      names = Names(Report("KXDCUS"));
      if (names.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return names;
  }

  std::string dir_, node_;
  std::unique_ptr<qtest::ChildProcess> hub_, host_;
};

TEST_F(CustomHost, ClientRowsReachASituationAndAKilledClientIsRestarted) {
  // A situation on the group receives the client's rows.
  EXPECT_EQ((std::vector<std::string>{"c1", "c2"}), NamesOnceServed()) << hub_->seen();
  std::string started =
      qtest::StartSituation(*hub_, "start " + node_ + " CUSSIT KXDAGENT KXDCUS 1000 - Count:GE:0");
  ASSERT_NE("", started) << hub_->seen();
  std::string proxy = qtest::Field(started, "proxy");
  std::vector<std::string> situation_rows;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool reading = false;
  while (situation_rows.size() < 2 && std::chrono::steady_clock::now() < until) {
    std::string line = hub_->ReadLine(5);
    if (line.rfind("SAMPLE ", 0) == 0)
      reading = qtest::Field(line, "proxy") == proxy;
    else if ((line.rfind("DECODED ", 0) == 0 || line.rfind("ROW ", 0) == 0) && reading)
      situation_rows.push_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{"c1", "c2"}), Names(situation_rows)) << hub_->seen();
  // The situation samples every second until the agent has taken its stop: a sample after
  // the kill would collect while the group has no client and replace the lost connection's
  // status before it is read.
  hub_->Send("stop " + proxy);
  std::string halted = hub_->WaitFor("HALTED", 30);
  ASSERT_EQ(proxy, qtest::Field(halted, "proxy")) << hub_->seen();
  ASSERT_EQ("0x00000000", qtest::Field(halted, "status")) << hub_->seen();

  // Killed: the lost connection shows GENERIC_ERROR until a collection runs again.
  std::string first_pid = ReadFile(dir_ + "/client.pid");
  ASSERT_FALSE(first_pid.empty());
  ASSERT_EQ(0, kill(std::stoi(first_pid), SIGKILL));
  std::string error;
  until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((error = StatusError("Custom")) != "1" && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ("1", error) << hub_->seen();

  // The connection check starts the program again, and rows come again.
  until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFile(dir_ + "/client.pid") == first_pid && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(first_pid, ReadFile(dir_ + "/client.pid")) << "restarted";
  // Under load the check may restart a program that is still starting; in the end one
  // serves and the group is active again.
  std::vector<std::string> names;
  until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  do {
    names = NamesOnceServed();
    error = StatusError("Custom");
  } while ((names.empty() || error != "0") && std::chrono::steady_clock::now() < until);
  EXPECT_EQ((std::vector<std::string>{"c1", "c2"}), names) << hub_->seen();
  EXPECT_EQ("0", error);
}

TEST_F(CustomHost, TakeActionGoesToTheClientOfItsTaskAndReturnsItsOutput) {
  NamesOnceServed();  // the client has registered
  // The status table's rows are events: a situation on it receives each action's rows.
  std::string started =
      qtest::StartSituation(*hub_, "event " + node_ + " TASKS KXDAGENT KXDTAS 0 - TSKTYPE:EQ:1");
  ASSERT_NE("", started) << hub_->seen();
  const std::string tasks = qtest::Field(started, "proxy");

  hub_->Send("report " + node_ + " QRM CLACTRMT - \"CLCMD:EQ:SHOWIT now\"");
  std::string answer;
  std::vector<std::string> outputs;
  std::string sample;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while ((answer.empty() || outputs.size() < 2) && std::chrono::steady_clock::now() < until) {
    std::string line = hub_->ReadLine(5);
    if (line.rfind("SAMPLE ", 0) == 0) sample = qtest::Field(line, "proxy");
    if (line.rfind("DECODED ", 0) == 0 && line.find(" CLACTRMT ") != std::string::npos)
      answer = line;
    if (sample != tasks) continue;
    // A status row, as the double decoded it or else as the agent sent it.
    SCOPED_TRACE(line);
    if (line.rfind("DECODED ", 0) == 0) {
      EXPECT_EQ("SHOWIT now", qtest::QuotedField(line, "Command"));
      outputs.push_back(qtest::QuotedField(line, "Output"));
    } else if (line.rfind("ROW ", 0) == 0) {
      const std::string row = RowText(line);
      EXPECT_EQ("SHOWIT now", Trimmed(row.substr(kCommandAt, kCommandWidth)));
      outputs.push_back(Trimmed(row.substr(kOutputAt, kOutputWidth)));
    }
  }
  ASSERT_NE("", answer) << hub_->seen();
  EXPECT_EQ("0", qtest::QuotedField(answer, "Result")) << answer;
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), outputs) << hub_->seen();
}

}  // namespace
