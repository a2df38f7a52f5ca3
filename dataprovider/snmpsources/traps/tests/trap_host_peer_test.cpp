// The host program with an snmp_event group, through the monitoring-server double: while a
// situation runs on the event table, snmptrap's v2c trap and snmpinform's inform each
// reach it as exactly one event row with the trap configuration's alert, category and
// severity.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/free_port.h"
#include "qtest/monitored_host.h"
#include "qtest/report_line.h"

namespace {

const std::string kDefinition = qtest::AgentDefinition(
    R"(    <ag name="Traps" table="KXDSNTR" pure="true">
      <attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="alert" type="1" size="64"/><attr name="category" type="1" size="64"/>
      <attr name="severity" type="1" size="32"/><attr name="enterprise" type="1" size="64"/>
      <attr name="generic" type="0" size="4"/><attr name="specific" type="0" size="4"/>
    </ag>
)",
    R"(  <env_variable name="XDP_SNMPEVENT_PORT"/><env_variable name="XDP_SNMPEVENT_COMMUNITY"/>
  <snmp_event app="KXDAGENT" ag="Traps" name="*">
    <metric name="alert" oid="alert" type="STRING_DATA" visible="true"/>
    <metric name="category" oid="category" type="STRING_DATA" visible="true"/>
    <metric name="severity" oid="severity" type="STRING_DATA" visible="true"/>
    <metric name="enterprise" oid="enterprise" type="STRING_DATA" visible="true"/>
    <metric name="generic" oid="generic" type="NUMERIC_DATA" visible="true"/>
    <metric name="specific" oid="specific" type="NUMERIC_DATA" visible="true"/>
  </snmp_event>
)");

constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDSNTR\n"
    "name Traps.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Traps.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Traps.Alert\ncolu ALERT\ntype char\nleng 64\nentr\n"
    "name Traps.Category\ncolu CATEGORY\ntype char\nleng 64\nentr\n"
    "name Traps.Severity\ncolu SEVERITY\ntype char\nleng 32\nentr\n"
    "name Traps.Enterprise\ncolu ENTERPRISE\ntype char\nleng 64\nentr\n"
    "name Traps.Generic\ncolu GENERIC\ntype long\nleng 4\nentr\n"
    "name Traps.Specific\ncolu SPECIFIC\ntype long\nleng 4\nentr\n";

TEST(SnmpTrapHost, EachNotificationReachesTheSituationOnce) {
  ASSERT_EQ(access("/usr/bin/snmptrap", X_OK), 0) << "snmptrap is missing (Debian package snmp)";
  const std::string home = qtest::NamedDirectory("snmp_trap_host_home", true);
  std::ofstream(home + "/trapcnfg")
      << "acme {1.3.6.1.4.1.99}\n"
         "acmeAlarm {1.3.6.1.4.1.99} 6 17 A 4 1 \"Threshold Events\"\n";
  const uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
  qtest::MonitoredHost host(
      QGN_MONITOR_DOUBLE, GNXHOST, "snmp_trap_host", kDefinition,
      std::string(kAttributes) + qtest::kStatusTableAttributes, "GNXTRAP",
      {"GNX_DP_CACHE_TTL=1", "XDP_SNMPEVENT_PORT=" + std::to_string(port),
       "XDP_SNMPEVENT_COMMUNITY=public", "XDP_SNMPEVENT_TRAPCNFG_FILE=" + home + "/trapcnfg",
       "GNX_DP_HOSTNAME=127.0.0.1"});
  ASSERT_EQ(host.error(), "");
  qtest::ChildProcess& hub = host.hub();
  hub.Send("event " + host.node() + " TRAPSEEN KXDAGENT KXDSNTR 0 - generic:GE:0");
  const std::string started = hub.WaitFor("STARTED", 30);
  ASSERT_NE(started, "") << hub.seen();
  const std::string proxy = qtest::Field(started, "proxy");

  const std::string target = "127.0.0.1:" + std::to_string(port);
  for (const std::vector<std::string>& sender :
       {std::vector<std::string>{"/usr/bin/snmptrap", "-v2c", "-c", "public", target, "",
                                 "1.3.6.1.4.1.99.0.17"},
        std::vector<std::string>{"/usr/bin/snmpinform", "-v2c", "-c", "public", "-r", "0", target,
                                 "", "1.3.6.1.4.1.99.0.17"}}) {
    qtest::ChildProcess run(sender, {"MIBS=", "HOME=" + home, "SNMP_PERSISTENT_DIR=" + home});
    std::string output;
    EXPECT_TRUE(run.Exchange("", &output, 20));
  }
  std::vector<std::string> rows;
  std::string sample;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool extended = false;
  while (rows.size() < 3 && std::chrono::steady_clock::now() < until) {
    if (rows.size() == 2 && !extended) {  // two seconds more for a row too many
      until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      extended = true;
    }
    const std::string line = hub.ReadLine(1);
    if (line.rfind("SAMPLE ", 0) == 0) sample = qtest::Field(line, "proxy");
    if (sample == proxy && line.rfind("DECODED ", 0) == 0) rows.push_back(line);
  }
  std::string status;
  for (const std::string& row : host.Report("KXDAGENT", "KXDPOS")) {
    if (qtest::QuotedField(row, "Group") == "Traps") status = row;
  }
  EXPECT_EQ(qtest::QuotedField(status, "Error"), "0") << status;
  ASSERT_EQ(rows.size(), 2u) << hub.seen();  // exactly one row each, no third
  for (const std::string& row : rows) {
    EXPECT_EQ(qtest::QuotedField(row, "Alert"), "acmeAlarm") << row;
    EXPECT_EQ(qtest::QuotedField(row, "Category"), "Threshold Events") << row;
    EXPECT_EQ(qtest::QuotedField(row, "Severity"), "Critical") << row;
    EXPECT_EQ(qtest::QuotedField(row, "Enterprise"), "1.3.6.1.4.1.99") << row;
    EXPECT_EQ(qtest::QuotedField(row, "Specific"), "17") << row;
  }
  hub.Send("stop " + proxy);
  EXPECT_EQ(0, host.Stop()) << "a clean stop";
}

}  // namespace
