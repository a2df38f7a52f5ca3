// The host program with CIM-XML groups, end to end: one group polled from the CIM server
// double and two groups fed by indications that the double exports, each reaching a
// situation at the monitoring-server double.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

// Row layout: ORIGINNODE 32, TIMESTAMP 16, then the group's attributes. The definition reader
// takes only blanks between the attributes of a tag, so each tag stays on one line.
constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"/>
  <metadata>
    <ag name="Procs" table="KXDPROC">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Name" type="1" size="16"/>
      <attr name="Prio" type="0" size="4"/>
    </ag>
    <ag name="AlertsA" table="KXDALA" pure="true">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Message" type="1" size="32"/>
    </ag>
    <ag name="AlertsB" table="KXDALB" pure="true">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Message" type="1" size="32"/>
    </ag>
  </metadata>
  <cimom app="KXDAGENT" ag="Procs" ns="root\cimv2" class="CIM_Process">
    <metric name="Name" metricName="Name" type="STRING_DATA" key="true" visible="true" size="16"/>
    <metric name="Prio" metricName="Priority" type="NUMERIC_DATA" visible="true"/>
  </cimom>
  <cimom app="KXDAGENT" ag="AlertsA" ns="root/cimv2" class="CIM_AlertIndication" filter="SELECT * FROM CIM_AlertIndication WHERE Text LIKE 'a%'">
    <metric name="Message" metricName="Text" type="STRING_DATA" visible="true" size="32"/>
  </cimom>
  <cimom app="KXDAGENT" ag="AlertsB" ns="root/cimv2" class="CIM_AlertIndication" filter="SELECT * FROM CIM_AlertIndication WHERE Text LIKE 'b%'">
    <metric name="Message" metricName="Text" type="STRING_DATA" visible="true" size="32"/>
  </cimom>
</agent>
)";

constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDPROC\n"
    "name Procs.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Procs.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Procs.Name\ncolu NAME\ntype char\nleng 16\nentr\n"
    "name Procs.Prio\ncolu PRIO\ntype long\nleng 4\nentr\n"
    "tabl KXDALA\n"
    "name AlertsA.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name AlertsA.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name AlertsA.Message\ncolu MESSAGE\ntype char\nleng 32\nentr\n"
    "tabl KXDALB\n"
    "name AlertsB.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name AlertsB.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name AlertsB.Message\ncolu MESSAGE\ntype char\nleng 32\n";

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The double's lines sorted by request: the rows of each sample follow its SAMPLE line.
class HubLines {
 public:
  explicit HubLines(qtest::ChildProcess* hub) : hub_(hub) {}
  // Reads until `done` holds or `seconds` pass; false on time-out.
  template <typename Done>
  bool ReadUntil(Done done, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::string line = hub_->ReadLine(1);
      if (line.empty()) continue;
      bool row = line.rfind("DECODED ", 0) == 0 || line.rfind("ROW ", 0) == 0;
      if (!row) reading_.clear();
      if (line.rfind("STARTED ", 0) == 0) {
        started_.push_back(qtest::Field(line, "proxy"));
      } else if (line.rfind("SAMPLE ", 0) == 0) {
        reading_ = qtest::Field(line, "proxy");
        rows_[reading_];
      } else if (row && !reading_.empty()) {
        rows_[reading_].push_back(line);
      }
    }
    return true;
  }
  // The proxy of the request started `index`-th (0 the first).
  std::string Started(size_t index) {
    ReadUntil([&] { return started_.size() > index; });
    return started_.size() > index ? started_[index] : "";
  }
  std::vector<std::string> Column(const std::string& proxy, const std::string& name) {
    std::vector<std::string> values;
    for (const std::string& row : rows_[proxy]) values.push_back(qtest::QuotedField(row, name));
    std::sort(values.begin(), values.end());
    return values;
  }
  size_t Rows(const std::string& proxy) { return rows_[proxy].size(); }

 private:
  qtest::ChildProcess* hub_;
  std::vector<std::string> started_;
  std::map<std::string, std::vector<std::string>> rows_;
  std::string reading_;
};

TEST(CIMHost, PolledAndFilteredGroupsReachTheirSituations) {
  const std::string node = "GNXCIM";
  std::string dir = qtest::NamedDirectory("gnxhost_cim_host", true);
  WriteFile(dir + "/agent.xml", kDefinition);
  WriteFile(dir + "/kxd.atr", kAttributes);

  std::string port;
  auto hub = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-attributes", dir}, {},
                                       qtest::NamedDirectory("gnxhost_cim_hub", true), &port);
  ASSERT_NE(hub, nullptr) << "the monitoring-server double found no free port to serve on";

  // The host serves HTTP (the indication listener) on a port of its own, drawn free: when
  // another process took it first, the host only shares it, and it is started again on
  // another (with a fresh CIM server, which has seen the first host's subscriptions).
  std::unique_ptr<qtest::ChildProcess> cim;
  bool cim_ran = true;
  std::unique_ptr<qtest::ChildProcess> host =
      qtest::StartOnFreePorts(1, SOCK_STREAM, [&](const std::vector<uint16_t>& ports) {
        std::unique_ptr<qtest::ChildProcess> started;
        cim = std::make_unique<qtest::ChildProcess>(
            std::vector<std::string>{"python3", "-u", CIM_SERVER, "basic", "u:p"});
        std::string cim_port = cim->ReadLine(10);
        cim_ran = !cim_port.empty();
        if (!cim_ran) return started;
        std::string transport =
            "QTR_TRANSPORT=ip.udp ip.pipe use:n ip6.pipe use:n ip6.udp use:n http:" +
            std::to_string(ports[0]) + " https:0";
        started = std::make_unique<qtest::ChildProcess>(
            std::vector<std::string>{GNXHOST, "TEST"},
            std::vector<std::string>{
                "AGENT_REF_FILE=" + dir + "/agent.xml", "VEXO_HOSTNAME=" + node, "VEXO_IP_PORT=0",
                "VEXO_RECONNECT_WAIT=1", "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
                "JQ_MALVODIRECT=Y", "GNX_DP_CACHE_TTL=1", transport,
                "QWB_CONFIG=/nonexistent/qwbcfg", "CIM_AUTH=BASIC", "CIM_USERID=u",
                "CIM_PASSWORD=p", "CIM_HOSTNAME=127.0.0.1", "CIM_PORT=" + cim_port},
            dir);
        if (!qtest::WaitUntilHolds(*started, SOCK_STREAM, ports[0], 60)) started.reset();
        return started;
      });
  ASSERT_TRUE(cim_ran) << "python3 with the CIM server double could not start";
  ASSERT_NE(host, nullptr) << "the host never held its HTTP port";
  qtest::ChildProcess& cim_server = *cim;

  // Both filtered groups subscribe at start-up, each with its own handler and destination.
  std::map<std::string, std::string> destinations;  // by group
  std::string last_handler;
  for (std::string line; destinations.size() < 2;) {
    line = cim_server.ReadLine(30);
    ASSERT_FALSE(line.empty()) << "the CIM server saw no subscriptions; host: "
                               << host->ReadLine(1);
    EXPECT_EQ(line.rfind("200 ", 0) == 0 || line.rfind("destination ", 0) == 0, true) << line;
    if (line.find("CreateInstance CIM_IndicationHandlerCIMXML") != std::string::npos)
      last_handler = line.substr(line.rfind(' ') + 1);
    if (line.rfind("destination ", 0) == 0) destinations[last_handler] = line.substr(12);
  }
  ASSERT_EQ(1u, destinations.count("AlertsA"));
  ASSERT_EQ(1u, destinations.count("AlertsB"));
  ASSERT_NE(destinations["AlertsA"], destinations["AlertsB"]);

  ASSERT_NE("", hub->WaitFor("REGISTER", 30)) << hub->seen();
  ASSERT_NE("", hub->WaitFor("HEARTBEAT", 30)) << hub->seen();
  HubLines lines(hub.get());

  // The polled group: one row per instance the double enumerates.
  hub->Send("start " + node + ":XD PROCS KXDAGENT KXDPROC 1000 - Prio:GE:0");
  std::string procs = lines.Started(0);
  ASSERT_NE("", procs) << hub->seen();
  EXPECT_TRUE(lines.ReadUntil([&] { return lines.Rows(procs) >= 2; })) << hub->seen();
  EXPECT_EQ((std::vector<std::string>{"init", "sshd & co"}), lines.Column(procs, "Name"));

  // The filtered groups: each export becomes one event row of its own group only.
  hub->Send("event " + node + ":XD ALERTA KXDAGENT KXDALA 0 - Message:NE:x");
  std::string alert_a = lines.Started(1);
  hub->Send("event " + node + ":XD ALERTB KXDAGENT KXDALB 0 - Message:NE:x");
  std::string alert_b = lines.Started(2);
  ASSERT_NE("", alert_a) << hub->seen();
  ASSERT_NE("", alert_b) << hub->seen();
  // Both keep receiving, in turns.
  const std::vector<std::pair<std::string, std::string>> exports = {
      {"AlertsA", "a-disk-full"},
      {"AlertsB", "b-fan-stopped"},
      {"AlertsA", "a-disk-full-again"},
      {"AlertsB", "b-fan-again"}};
  for (const auto& [group, text] : exports) {
    cim_server.Send("export " + destinations[group] + " " + text);
    std::string answer;
    while ((answer = cim_server.ReadLine(15)).rfind("export ", 0) != 0 && !answer.empty()) {
    }
    EXPECT_EQ("export 200", answer) << group << " " << text;
  }
  EXPECT_TRUE(lines.ReadUntil([&] { return lines.Rows(alert_a) >= 2 && lines.Rows(alert_b) >= 2; }))
      << hub->seen();
  EXPECT_EQ((std::vector<std::string>{"a-disk-full", "a-disk-full-again"}),
            lines.Column(alert_a, "Message"));
  EXPECT_EQ((std::vector<std::string>{"b-fan-again", "b-fan-stopped"}),
            lines.Column(alert_b, "Message"));
  EXPECT_EQ((std::vector<std::string>{node + ":XD", node + ":XD"}),
            lines.Column(alert_a, "Origin"));

  // A clean stop removes both subscriptions from the CIM server.
  kill(host->pid(), SIGTERM);
  EXPECT_EQ(0, host->Finish(30)) << "a clean stop";
  std::vector<std::string> removed;
  for (std::string line; (line = cim_server.ReadLine(2)) != "";)
    if (line.find("DeleteInstance CIM_IndicationSubscription") != std::string::npos)
      removed.push_back(line.substr(line.rfind(' ') + 1));
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ((std::vector<std::string>{"AlertsA", "AlertsB"}), removed);
  hub->Send("quit");
}

}  // namespace
