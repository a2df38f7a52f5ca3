// The host program end to end with a custom-provider client list whose executable is the
// client double: a situation at the monitoring-server double receives the client's rows;
// a client that is killed shows GENERIC_ERROR in the status table, is started again by the
// connection check (GNX_CPS_LISTENTIME=1) and serves rows again; a take-action whose task
// the client declared goes to it by the task's name and its code and output lines come
// back as rows of the take-action status table.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/hex_fixture.h"
#include "qtest/monitored_host.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

// Row layout: ORIGINNODE 32, TIMESTAMP 16, then the group's attributes.
constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"
        affinity="%XDAGENT.SYMBOLIC" internalAgentVersion="3"/>
  <metadata>
    <ag name="Custom" table="KXDCUS">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Name" type="1" size="16"/>
      <attr name="Count" type="0" size="4"/>
    </ag>
    <ag name="Performance_Object_Status" table="KXDPOS">
      <attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="ATTRGRP" type="1" size="100"/><attr name="OBJNAME" type="1" size="100"/>
      <attr name="OBJTYPE" type="0" size="4"/><attr name="OBJSTTS" type="0" size="4"/>
      <attr name="ERRCODE" type="0" size="4"/>
    </ag>
    <ag name="Take_Action_Status" table="KXDTAS" pure="true"><attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="TSKNAME" type="1" size="64"/><attr name="TSKSTAT" type="0" size="4"/>
      <attr name="TSKAPRC" type="0" size="4"/><attr name="TSKMSGE" type="1" size="64"/>
      <attr name="TSKINST" type="1" size="8"/><attr name="TSKOUTP" type="1" size="64"/>
      <attr name="TSKCMND" type="1" size="128"/><attr name="TSKORGN" type="1" size="32"/>
      <attr name="TSKID" type="0" size="4"/><attr name="TSKTYPE" type="0" size="4"/>
      <attr name="TSKOWNR" type="1" size="32"/>
    </ag>
  </metadata>
  <custom_provider_client_list product_code="kxd">
    <custom_provider_client name="client">
      <executable value="/usr/bin/python3 CLIENT --config DIR/client.json" restart_count="5"/>
      <associated_task name="SHOWIT"/>
    </custom_provider_client>
  </custom_provider_client_list>
  <custom app="KXDAGENT" ag="Custom" client_name="client">
    <metric name="Name" type="STRING_DATA" key="true" visible="true" size="16"/>
    <metric name="Count" type="NUMERIC_DATA" visible="true"/>
  </custom>
</agent>
)";

constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDCUS\n"
    "name Custom.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Custom.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Custom.Name\ncolu NAME\ntype char\nleng 16\nentr\n"
    "name Custom.Count\ncolu COUNT\ntype long\nleng 4\nentr\n"
    "tabl KXDPOS\n"
    "name Status.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Status.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Status.Group\ncolu ATTRGRP\ntype char\nleng 100\nentr\n"
    "name Status.Object\ncolu OBJNAME\ntype char\nleng 100\nentr\n"
    "name Status.Type\ncolu OBJTYPE\ntype long\nleng 4\nentr\n"
    "name Status.State\ncolu OBJSTTS\ntype long\nleng 4\nentr\n"
    "name Status.Error\ncolu ERRCODE\ntype long\nleng 4\nentr\n"
    "tabl KXDTAS\n"
    "name Action.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Action.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Action.Name\ncolu TSKNAME\ntype char\nleng 64\nentr\n"
    "name Action.Status\ncolu TSKSTAT\ntype long\nleng 4\nentr\n"
    "name Action.ReturnCode\ncolu TSKAPRC\ntype long\nleng 4\nentr\n"
    "name Action.Message\ncolu TSKMSGE\ntype char\nleng 64\nentr\n"
    "name Action.Instance\ncolu TSKINST\ntype char\nleng 8\nentr\n"
    "name Action.Output\ncolu TSKOUTP\ntype char\nleng 64\nentr\n"
    "name Action.Command\ncolu TSKCMND\ntype char\nleng 128\nentr\n"
    "name Action.Node\ncolu TSKORGN\ntype char\nleng 32\nentr\n"
    "name Action.Id\ncolu TSKID\ntype long\nleng 4\nentr\n"
    "name Action.Type\ncolu TSKTYPE\ntype long\nleng 4\nentr\n"
    "name Action.Owner\ncolu TSKOWNR\ntype char\nleng 32\n"
    "appl QRM\n"
    "tabl CLACTRMT\n"
    "name Act.Result\ncolu RESULT\ntype char\nleng 4\nentr\n"
    "name Act.Message\ncolu MESSAGE\ntype char\nleng 256\nentr\n"
    "name Act.Priority\ncolu ACTPRTY\ntype ulong\nleng 4\nentr\n"
    "name Act.Security\ncolu ACTSECURE\ntype char\nleng 10\nentr\n"
    "name Act.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Act.Command\ncolu CLCMD\ntype char\nleng 256\n";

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
    std::string definition = kDefinition;
    definition.replace(definition.find("CLIENT"), 6, CPCI_CLIENT);
    definition.replace(definition.find("DIR"), 3, dir_);
    WriteFile(dir_ + "/agent.xml", definition);
    WriteFile(dir_ + "/kxd.atr", kAttributes);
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

  // The rows of one report on a table. The double prints a start's STARTED line once the
  // agent's reply comes back, and the report's sample may come before it: the rows are
  // those of the sample with the report's proxy, and its STARTED line is read here, so
  // that a later wait for a situation's STARTED line does not take it.
  std::vector<std::string> Report(const std::string& table, int seconds = 40) {
    hub_->Send("report " + node_ + " KXDAGENT " + table + " -");
    std::string proxy;    // the report's, from its STARTED line
    std::string sampled;  // the proxy of the SAMPLE line whose rows follow
    std::map<std::string, size_t> expected;
    std::map<std::string, std::vector<std::string>> rows;
    auto complete = [&] {
      return !proxy.empty() && expected.count(proxy) != 0 && rows[proxy].size() >= expected[proxy];
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!complete() && std::chrono::steady_clock::now() < until) {
      std::string line = hub_->ReadLine(seconds);
      if (line.empty()) break;
      const bool row = line.rfind("DECODED ", 0) == 0 || line.rfind("ROW ", 0) == 0;
      if (row) {
        if (!sampled.empty()) rows[sampled].push_back(line);
        continue;
      }
      sampled.clear();  // any other line ends a sample's rows (a heartbeat's rows are not)
      if (line.rfind("STARTED ", 0) == 0) {
        proxy = qtest::Field(line, "proxy");
      } else if (line.rfind("SAMPLE ", 0) == 0) {
        sampled = qtest::Field(line, "proxy");
        expected[sampled] = std::stoul(qtest::Field(line, "rows"));
      }
    }
    EXPECT_TRUE(complete()) << table << "\n" << hub_->seen();
    return rows[proxy];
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
  hub_->Send("start " + node_ + " CUSSIT KXDAGENT KXDCUS 1000 - Count:GE:0");
  std::string started = hub_->WaitFor("STARTED", 30);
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
  hub_->Send("event " + node_ + " TASKS KXDAGENT KXDTAS 0 - TSKTYPE:EQ:1");
  std::string started = hub_->WaitFor("STARTED", 30);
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
