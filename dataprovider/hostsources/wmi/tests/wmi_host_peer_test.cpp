// The host program with a wmi group of the process class, through the monitoring-server
// double: a report on the group answers with a row per process, and the status table gives
// the group's error code.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"
        affinity="%XDAGENT.SYMBOLIC" internalAgentVersion="3"/>
  <metadata>
    <ag name="Procs" table="KXDWPRC">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Pid" type="0" size="4"/>
      <attr name="Parent" type="0" size="4"/><attr name="Name" type="1" size="32"/>
    </ag>
    <ag name="Performance_Object_Status" table="KXDPOS">
      <attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="ATTRGRP" type="1" size="100"/><attr name="OBJNAME" type="1" size="100"/>
      <attr name="OBJTYPE" type="0" size="4"/><attr name="OBJSTTS" type="0" size="4"/>
      <attr name="ERRCODE" type="0" size="4"/>
    </ag>
  </metadata>
  <wmi app="KXDAGENT" ag="Procs" ns="root\cimv2" class="Win32_Process">
    <metric name="Pid" metricName="ProcessId" type="NUMERIC_DATA" visible="true"/>
    <metric name="Parent" metricName="ParentProcessId" type="NUMERIC_DATA" visible="true"/>
    <metric name="Name" metricName="Name" type="STRING_DATA" visible="true"/>
  </wmi>
</agent>
)";

constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDWPRC\n"
    "name Procs.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Procs.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Procs.Pid\ncolu PID\ntype long\nleng 4\nentr\n"
    "name Procs.Parent\ncolu PARENT\ntype long\nleng 4\nentr\n"
    "name Procs.Name\ncolu NAME\ntype char\nleng 32\nentr\n"
    "tabl KXDPOS\n"
    "name Status.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Status.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Status.Group\ncolu ATTRGRP\ntype char\nleng 100\nentr\n"
    "name Status.Object\ncolu OBJNAME\ntype char\nleng 100\nentr\n"
    "name Status.Type\ncolu OBJTYPE\ntype long\nleng 4\nentr\n"
    "name Status.State\ncolu OBJSTTS\ntype long\nleng 4\nentr\n"
    "name Status.Error\ncolu ERRCODE\ntype long\nleng 4\n";

std::string Value(const std::string& line, const std::string& name) {
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  size_t end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class WmiHost : public testing::Test {
 protected:
  void SetUp() override {
    node_ = "GNXWMI:XD";
    dir_ = qtest::NamedDirectory("wmi_host", true);
    std::ofstream(dir_ + "/agent.xml") << kDefinition;
    std::ofstream(dir_ + "/kxd.atr") << kAttributes;
    std::string port;
    hub_ = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-attributes", dir_}, {},
                                     qtest::NamedDirectory("wmi_host_hub", true), &port);
    ASSERT_NE(hub_, nullptr) << "the double found no free port to serve on";
    host_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{GNXHOST, "TEST"},
        std::vector<std::string>{"AGENT_REF_FILE=" + dir_ + "/agent.xml", "VEXO_HOSTNAME=GNXWMI",
                                 "VEXO_IP_PORT=0", "VEXO_RECONNECT_WAIT=1",
                                 "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y",
                                 "GNX_DP_CACHE_TTL=1"},
        dir_);
    ASSERT_NE("", hub_->WaitFor("REGISTER", 30)) << hub_->seen();
  }
  void TearDown() override {
    if (host_ != nullptr) {
      kill(host_->pid(), SIGTERM);
      EXPECT_EQ(0, host_->Finish(30)) << "a clean stop";
    }
    if (hub_ != nullptr) hub_->Send("quit");
  }

  // The rows of the first sample of a report on the table.
  std::vector<std::string> Report(const std::string& table, int seconds = 30) {
    hub_->Send("report " + node_ + " KXDAGENT " + table + " -");
    std::string proxy, reading;
    std::map<std::string, std::pair<size_t, std::vector<std::string>>> samples;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (!proxy.empty() && samples.count(proxy) &&
          samples[proxy].second.size() >= samples[proxy].first)
        break;
      std::string line = hub_->ReadLine(seconds);
      if (line.empty()) break;
      bool row = line.rfind("DECODED ", 0) == 0 || line.rfind("ROW ", 0) == 0;
      if (!row) reading.clear();
      if (line.rfind("STARTED ", 0) == 0 && proxy.empty()) {
        proxy = qtest::Field(line, "proxy");
      } else if (line.rfind("SAMPLE ", 0) == 0) {
        reading = qtest::Field(line, "proxy");
        if (!samples.count(reading))
          samples[reading] = {static_cast<size_t>(std::stoul(qtest::Field(line, "rows"))), {}};
        else
          reading.clear();  // a later sample of the same request
      } else if (row && !reading.empty()) {
        samples[reading].second.push_back(line);
      }
    }
    EXPECT_NE("", proxy) << hub_->seen();
    if (proxy.empty()) return {};
    hub_->Send("stop " + proxy);
    return samples[proxy].second;
  }

  std::string node_, dir_;
  std::unique_ptr<qtest::ChildProcess> hub_, host_;
};

TEST_F(WmiHost, AReportOnTheProcessClassAnswersWithRows) {
  qtest::ChildProcess sleeper({"sleep", "60"});
  ASSERT_TRUE(sleeper.started());
  std::vector<std::string> rows = Report("KXDWPRC");
  EXPECT_GT(rows.size(), 2u) << hub_->seen();
  bool found = false;
  for (const std::string& row : rows) {
    if (Value(row, "Pid") != std::to_string(sleeper.pid())) continue;
    found = true;
    EXPECT_EQ(std::to_string(getpid()), Value(row, "Parent")) << row;
    EXPECT_EQ("sleep", Value(row, "Name")) << row;
  }
  EXPECT_TRUE(found) << "the test's own child is a row\n" << hub_->seen();

  std::map<std::string, std::string> errors, types;
  for (const std::string& row : Report("KXDPOS")) {
    errors[Value(row, "Group")] = Value(row, "Error");
    types[Value(row, "Group")] = Value(row, "Type");
  }
  EXPECT_EQ("0", errors["Procs"]) << hub_->seen();
  EXPECT_EQ("0", types["Procs"]) << "the WMI object type";
}

}  // namespace
