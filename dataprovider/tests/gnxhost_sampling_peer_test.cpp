// The host program's tables through the monitoring-server double: situations filtered by
// text, 32-bit and 64-bit thresholds, reports on the status tables, and subnodes that a
// discovery group registers and deregisters. Rows come from files the test writes, read
// by the test-only source of gnxhost_scripted.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/monitored_host.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

// Row layout: ORIGINNODE 32, TIMESTAMP 16, then the group's attributes.
constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"
        affinity="%XDAGENT.SYMBOLIC" internalAgentVersion="3"/>
  <metadata>
    <ag name="Sample" table="KXDSAMP">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Name" type="1" size="16"/>
      <attr name="Count" type="0" size="4"/><attr name="Big" type="7" size="8"/>
    </ag>
    <ag name="Disco" table="KXDDISC" discovery_attribute_group="true">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Subnode_MSN" type="1" size="32"/>
      <attr name="Subnode_Key" type="1" size="32"/><attr name="Subnode_Type" type="1" size="4"/>
      <attr name="Subnode_Affinity" type="1" size="44"/><attr name="Subnode_Version" type="1" size="12"/>
    </ag>
    <ag name="Inst" table="KXDINST" subnode_type="XDS">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Name" type="1" size="16"/>
      <attr name="Count" type="0" size="4"/>
    </ag>
    <ag name="Thread_Pool_Status" table="KXDTHPS"><attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="THPSIZE" type="0" size="4"/><attr name="TPAVGAT" type="0" size="4"/>
      <attr name="TPAVJBW" type="0" size="4"/><attr name="TPTJOBS" type="0" size="4"/>
    </ag>
    <ag name="Running" table="KXDRUN">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Name" type="1" size="16"/>
    </ag>
    <ag name="Summary" table="KXDSUM">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Minimum" type="0" size="4"/>
      <attr name="Total" type="0" size="4"/>
    </ag>
    <ag name="Paired" table="KXDPAIR">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Name" type="1" size="16"/>
      <attr name="Count" type="0" size="4"/>
    </ag>
    <ag name="Performance_Object_Status" table="KXDPOS">
      <attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="ATTRGRP" type="1" size="100"/><attr name="OBJNAME" type="1" size="100"/>
      <attr name="OBJTYPE" type="0" size="4"/><attr name="OBJSTTS" type="0" size="4"/>
      <attr name="ERRCODE" type="0" size="4"/>
    </ag>
  </metadata>
  <test_file_query name="Sample" file="DIR/sample.rows">
    <metric name="Name" type="STRING_DATA" key="true" visible="true" size="16"/>
    <metric name="Count" type="NUMERIC_DATA" visible="true"/>
    <metric name="Big" type="NUMERIC_64BIT_DATA" visible="true"/>
  </test_file_query>
  <filter app="KXDAGENT" ag="Running" raw_attribute_group_name="Sample" filter="Name NE 'beta'">
    <metric name="Name" metric_name="Name" type="STRING_DATA" key="true" visible="true" size="16"/>
  </filter>
  <rollup app="KXDAGENT" ag="Summary" rollupAg="Sample" rollupAttr="Count">
    <metric name="Minimum" type="NUMERIC_DATA" visible="true"/><metric name="Total" type="NUMERIC_DATA" visible="true"/>
  </rollup>
  <join app="KXDAGENT" ag="Paired" class1="Running" class1Attr="Name" class2="Sample" class2Attr="Name">
    <metric name="Name" ag="Running" metricName="Name" type="STRING_DATA" visible="true" size="16"/>
    <metric name="Count" ag="Sample" metricName="Count" type="NUMERIC_DATA" visible="true"/>
  </join>
  <test_file_query name="Disco" file="DIR/disco.rows">
    <metric name="Subnode_MSN" type="STRING_DATA" visible="true" size="32"/>
    <metric name="Subnode_Key" type="STRING_DATA" key="true" visible="true" size="32"/>
    <metric name="Subnode_Type" type="STRING_DATA" visible="true" size="4"/>
    <metric name="Subnode_Affinity" type="STRING_DATA" visible="true" size="44"/>
    <metric name="Subnode_Version" type="STRING_DATA" visible="true" size="12"/>
  </test_file_query>
  <test_file_query name="Inst" file="DIR/inst.rows">
    <metric name="Name" type="STRING_DATA" key="true" visible="true" size="16"/>
    <metric name="Count" type="NUMERIC_DATA" visible="true"/>
  </test_file_query>
  <task key="MARK" name="Mark it" command="touch DIR/marked"/>
</agent>
)";

// The double's view of the tables (the 64-bit column as its two 32-bit halves).
constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDSAMP\n"
    "name Sample.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Sample.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Sample.Name\ncolu NAME\ntype char\nleng 16\nentr\n"
    "name Sample.Count\ncolu COUNT\ntype long\nleng 4\nentr\n"
    "name Sample.BigLow\ncolu BIGLOW\ntype ulong\nleng 4\nentr\n"
    "name Sample.BigHigh\ncolu BIGHIGH\ntype long\nleng 4\nentr\n"
    "tabl KXDRUN\n"
    "name Running.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Running.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Running.Name\ncolu NAME\ntype char\nleng 16\nentr\n"
    "tabl KXDSUM\n"
    "name Summary.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Summary.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Summary.Minimum\ncolu MINIMUM\ntype long\nleng 4\nentr\n"
    "name Summary.Total\ncolu TOTAL\ntype long\nleng 4\nentr\n"
    "tabl KXDPAIR\n"
    "name Paired.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Paired.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Paired.Name\ncolu NAME\ntype char\nleng 16\nentr\n"
    "name Paired.Count\ncolu COUNT\ntype long\nleng 4\nentr\n"
    "tabl KXDINST\n"
    "name Inst.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Inst.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Inst.Name\ncolu NAME\ntype char\nleng 16\nentr\n"
    "name Inst.Count\ncolu COUNT\ntype long\nleng 4\n";

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class HostSampling : public testing::Test {
 protected:
  void Start(const std::string& node, std::vector<std::string> env = {}) {
    node_ = node + ":XD";
    dir_ = qtest::NamedDirectory("gnxhost_sampling_" + node, true);
    std::string definition = kDefinition;
    for (size_t at; (at = definition.find("DIR/")) != std::string::npos;)
      definition.replace(at, 3, dir_);
    WriteFile(dir_ + "/agent.xml", definition);
    WriteFile(dir_ + "/kxd.atr", kAttributes);
    WriteFile(dir_ + "/sample.rows", "alpha|5|5000000000\nbeta|50|7\ngamma|500|-1\n");
    WriteFile(dir_ + "/disco.rows", "");
    std::string port;
    hub_ = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-attributes", dir_}, {},
                                     qtest::NamedDirectory("gnxhost_sampling_hub_" + node, true),
                                     &port);
    ASSERT_NE(hub_, nullptr) << "the double found no free port to serve on";
    env.insert(env.end(),
               {"AGENT_REF_FILE=" + dir_ + "/agent.xml", "VEXO_HOSTNAME=" + node, "VEXO_IP_PORT=0",
                "VEXO_RECONNECT_WAIT=1", "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
                "JQ_MALVODIRECT=Y", "GNX_DP_CACHE_TTL=1"});
    host_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{GNXHOST_SCRIPTED, "TEST"}, env, dir_);
    ASSERT_NE("", qtest::WaitUntilConnected(*hub_)) << hub_->seen();
  }
  void TearDown() override {
    if (host_ != nullptr) {
      kill(host_->pid(), SIGTERM);
      EXPECT_EQ(0, host_->Finish(30)) << "a clean stop";
    }
    if (hub_ != nullptr) hub_->Send("quit");
  }

  // Starts a request and returns the rows of its first sample; the request is stopped
  // afterwards. A report's sample may reach the double before the reply to its start, so
  // the double's lines are sorted by request whatever their order.
  std::vector<std::string> FirstSample(const std::string& command, int seconds = 20) {
    hub_->Send(command);
    std::string proxy;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (!proxy.empty()) {
        const std::vector<Sample>& got = samples_[proxy];
        if (!got.empty() && got.front().rows.size() >= got.front().expected) break;
      }
      std::string line = hub_->ReadLine(seconds);
      if (line.empty()) break;
      bool row = line.rfind("DECODED ", 0) == 0 || line.rfind("ROW ", 0) == 0;
      if (!row) reading_.clear();  // rows follow their SAMPLE line directly
      if (line.rfind("STARTED ", 0) == 0 && proxy.empty()) {
        proxy = qtest::Field(line, "proxy");
      } else if (line.rfind("SAMPLE ", 0) == 0) {
        reading_ = qtest::Field(line, "proxy");
        samples_[reading_].push_back(
            {line, static_cast<size_t>(std::stoul(qtest::Field(line, "rows"))), {}});
      } else if (row && !reading_.empty()) {
        samples_[reading_].back().rows.push_back(line);
      }
    }
    EXPECT_NE("", proxy) << command << "\n" << hub_->seen();
    if (proxy.empty() || samples_[proxy].empty()) return {};
    hub_->Send("stop " + proxy);
    last_sample_ = samples_[proxy].front().line;
    return samples_[proxy].front().rows;
  }

  static std::vector<std::string> Names(const std::vector<std::string>& rows) {
    std::vector<std::string> names;
    for (const std::string& r : rows) names.push_back(qtest::QuotedField(r, "Name"));
    std::sort(names.begin(), names.end());
    return names;
  }

  struct Sample {
    std::string line;
    size_t expected;
    std::vector<std::string> rows;
  };
  std::map<std::string, std::vector<Sample>> samples_;  // by the double's request number
  std::string reading_;                                 // the request of the rows that follow
  std::string node_, dir_, last_sample_;
  std::unique_ptr<qtest::ChildProcess> hub_, host_;
};

TEST_F(HostSampling, SituationThresholdsFilterTheRows) {
  Start("GNXSIT");
  struct Case {
    const char* threshold;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"Name:EQ:beta", {"beta"}},
      {"Name:NE:beta", {"alpha", "gamma"}},
      {"Count:GT:10", {"beta", "gamma"}},
      {"Count:LE:50", {"alpha", "beta"}},
      // 5,000,000,000 does not fit 32 bits: the comparison is a 64-bit one.
      {"Big:GT:4294967296", {"alpha"}},
      {"Big:LT:0", {"gamma"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string command =
        "start " + node_ + " SIT" + std::to_string(n++) + " KXDAGENT KXDSAMP 1000 - " + c.threshold;
    std::vector<std::string> rows = FirstSample(command);
    EXPECT_EQ(c.names, Names(rows)) << c.threshold << "\n" << hub_->seen();
  }
  // The 64-bit value arrives whole, in two halves.
  std::vector<std::string> alpha =
      FirstSample("start " + node_ + " BIG KXDAGENT KXDSAMP 1000 - Name:EQ:alpha");
  ASSERT_EQ(1u, alpha.size());
  EXPECT_EQ("705032704", qtest::QuotedField(alpha[0], "BigLow"));
  EXPECT_EQ("1", qtest::QuotedField(alpha[0], "BigHigh"));
  EXPECT_EQ(node_, qtest::QuotedField(alpha[0], "Origin"));
}

TEST_F(HostSampling, ReportsOnTheTablesAndTheStatusTables) {
  Start("GNXREP", {"GNX_DP_THREAD_POOL_SIZE=3"});
  // A report takes every row, thresholds or not.
  EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "gamma"}),
            Names(FirstSample("report " + node_ + " KXDAGENT KXDSAMP -")));
  std::vector<std::string> pool = FirstSample("report " + node_ + " KXDAGENT KXDTHPS -");
  EXPECT_EQ("1", qtest::Field(last_sample_, "rows")) << hub_->seen();
  // The filter, rollup and join groups over the same rows.
  EXPECT_EQ((std::vector<std::string>{"alpha", "gamma"}),
            Names(FirstSample("report " + node_ + " KXDAGENT KXDRUN -")));
  std::vector<std::string> summary = FirstSample("report " + node_ + " KXDAGENT KXDSUM -");
  ASSERT_EQ(1u, summary.size()) << hub_->seen();
  EXPECT_EQ("5", qtest::QuotedField(summary[0], "Minimum"));
  EXPECT_EQ("555", qtest::QuotedField(summary[0], "Total"));
  std::vector<std::string> paired = FirstSample("report " + node_ + " KXDAGENT KXDPAIR -");
  EXPECT_EQ((std::vector<std::string>{"alpha", "gamma"}), Names(paired));
  std::vector<std::string> counts;
  for (const std::string& row : paired) counts.push_back(qtest::QuotedField(row, "Count"));
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ((std::vector<std::string>{"5", "500"}), counts) << hub_->seen();
  // A status row per data source, the status tables' own included.
  std::vector<std::string> status = FirstSample("report " + node_ + " KXDAGENT KXDPOS -");
  EXPECT_LE(2u, status.size()) << hub_->seen();
}

TEST_F(HostSampling, DiscoveryRegistersSubnodesThatServeTheirOwnRows) {
  // Subnodes registered while the agent's connection is still being made wait in the
  // framework for its next registration: the rows come once the heartbeat flows, which
  // Start waits for.
  Start("GNXSUB", {"GNX_DISCOVERY_ATTRIBUTE_GROUP_UPDATE_INTERVAL=1"});
  WriteFile(dir_ + "/inst.rows.host1", "one|1\n");
  WriteFile(dir_ + "/inst.rows.host2", "two|2\n");
  const std::string affinity = "%XDS.SUBNODE";
  WriteFile(dir_ + "/disco.rows",
            "|host1|XDS|" + affinity + "|06.01\n|host2|XDS|" + affinity + "|06.01\n");
  // Each registration goes to the server as it is made.
  std::string registered, operation;
  while (registered.find("XD:host1:XDS") == std::string::npos ||
         registered.find("XD:host2:XDS") == std::string::npos) {
    std::string line = hub_->WaitFor("SUBNODES", 30);
    ASSERT_NE("", line) << hub_->seen();
    registered += qtest::QuotedField(line, "list") + ",";
    operation = qtest::QuotedField(line, "operation");
    EXPECT_EQ("%XDS.SUBNODE", qtest::QuotedField(line, "affinity").substr(0, 12)) << line;
    EXPECT_EQ("XDAGENT", qtest::QuotedField(line, "product")) << line;
  }

  // A situation on one subnode gets that subnode's rows only, under its name.
  std::vector<std::string> rows = FirstSample(
      "start " + node_ + " ONSUB KXDAGENT KXDINST 1000 SUBNODES(XD:host2:XDS) Count:GE:0");
  ASSERT_EQ(1u, rows.size()) << hub_->seen();
  EXPECT_EQ("two", qtest::QuotedField(rows[0], "Name"));
  EXPECT_EQ("XD:host2:XDS", qtest::QuotedField(rows[0], "Origin"));

  // A subnode the agent does not manage gives no rows.
  EXPECT_TRUE(
      FirstSample(
          "start " + node_ + " NOSUB KXDAGENT KXDINST 1000 SUBNODES(XD:nohost:XDS) Count:GE:0", 3)
          .empty());
  // A history request covers every subnode of the group, whatever it names.
  std::vector<std::string> history =
      FirstSample("start " + node_ + " HISTSUB KXDAGENT KXDINST 1000 HISTMALVO(1) Count:GE:0");
  std::vector<std::string> origins;
  for (const std::string& row : history) origins.push_back(qtest::QuotedField(row, "Origin"));
  std::sort(origins.begin(), origins.end());
  EXPECT_EQ((std::vector<std::string>{"XD:host1:XDS", "XD:host2:XDS"}), origins) << hub_->seen();

  // A vanished row deregisters its subnode at the next update.
  WriteFile(dir_ + "/disco.rows", "|host1|XDS|" + affinity + "|06.01\n");
  std::string gone;
  for (std::string line; (line = hub_->WaitFor("SUBNODES", 30)) != "";) {
    if (qtest::QuotedField(line, "list").find("XD:host2:XDS") != std::string::npos) {
      gone = line;
      break;
    }
  }
  ASSERT_NE("", gone) << hub_->seen();
  EXPECT_NE(operation, qtest::QuotedField(gone, "operation")) << gone;
}

TEST_F(HostSampling, SituationActionsRunTheDeclaredTask) {
  Start("GNXACT");
  // The situation's action names the task of the agent definition; only the task library
  // the program set up before reading the definition knows what MARK stands for.
  hub_->Send("start " + node_ + " ACT KXDAGENT KXDSAMP 1000 AUTO(CMD(MARK)) Name:EQ:alpha");
  const std::string marked = dir_ + "/marked";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until && !std::ifstream(marked).good())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::ifstream(marked).good()) << "the task did not run\n" << hub_->seen();
}

}  // namespace
