// The host program with an snmp group over snmpd's ifTable, through the monitoring-server
// double: a report on the group answers with the rows snmpwalk gives in the same run (an
// unsigned counter above 2^31 included), and the status table shows the group active.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qtest/monitored_host.h"
#include "qtest/report_line.h"
#include "snmpd_peer.h"

namespace {

// The first text declares the tables the server sees, the second how their groups are polled. They
// are joined by names: the ag of an snmp element matches an ag element, and each metric name
// matches an attr. TIMESTAMP has no metric, as it is not polled. The scalar's oid stops before the
// instance, so it lacks the ".0" that the daemon's override line carries.
const std::string kDefinition = qtest::AgentDefinition(
    R"(    <ag name="Interfaces" table="KXDSNIF">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="ifIndex" type="0" size="4"/>
      <attr name="ifDescr" type="1" size="64"/>
    </ag>
    <ag name="Counters" table="KXDSNCT">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="octets" type="0" size="4"/>
    </ag>
)",
    R"(  <env_variable name="SNMP_HOST"/><env_variable name="SNMP_PORT"/><env_variable name="SNMP_VERSION"/>
  <snmp app="KXDAGENT" ag="Interfaces" name="ifTable">
    <index indexType="INTEGER"/>
    <metric name="ifIndex" oid="1.3.6.1.2.1.2.2.1.1" type="NUMERIC_DATA" visible="true"/>
    <metric name="ifDescr" oid="1.3.6.1.2.1.2.2.1.2" type="STRING_DATA" visible="true"/>
  </snmp>
  <snmp app="KXDAGENT" ag="Counters" name="counters" scalar="true">
    <metric name="octets" oid="1.3.6.1.4.1.99999.7.1" type="NUMERIC_DATA" visible="true"/>
  </snmp>
)");

// A Counter32 above 2^31, which a signed 32-bit number cannot hold.
constexpr const char* kCounterOverride = "override .1.3.6.1.4.1.99999.7.1.0 counter 2579978396\n";

// The server double's view of the same columns. Octets has to be ulong: read as a signed 32-bit
// number, 2579978396 would show as -1714988900 and differ from snmpwalk's text.
constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDSNIF\n"
    "name Interfaces.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Interfaces.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Interfaces.Index\ncolu IFINDEX\ntype long\nleng 4\nentr\n"
    "name Interfaces.Descr\ncolu IFDESCR\ntype char\nleng 64\nentr\n"
    "tabl KXDSNCT\n"
    "name Counters.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Counters.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Counters.Octets\ncolu OCTETS\ntype ulong\nleng 4\nentr\n";

// snmpwalk -On -Oq of a column: suffix -> value.
std::map<std::string, std::string> Walk(const gnxhost::test::Snmpd& snmpd,
                                        const std::string& column) {
  // HOME is the daemon's own directory, which keeps the snmp settings of the user running the test
  // out of the result.
  qtest::ChildProcess run({gnxhost::test::Program("snmpwalk"), "-On", "-Oq", "-v2c", "-c", "public",
                           "127.0.0.1:" + std::to_string(snmpd.port()), column},
                          {"MIBS=", "HOME=" + snmpd.directory()});
  std::map<std::string, std::string> values;
  for (std::string line = run.ReadLine(10); !line.empty(); line = run.ReadLine(10)) {
    const size_t blank = line.find(' ');
    std::string value = line.substr(blank + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    // The two extra characters are the dot that -On puts in front and the dot after the column.
    // For ".1.3.6.1.2.1.2.2.1.2.1 lo" the column has 19 characters and the blank is at 22, so
    // substr(21, 1) gives the suffix "1".
    values[line.substr(column.size() + 2, blank - column.size() - 2)] = value;
  }
  return values;
}

TEST(SnmpHost, AReportOnAnSnmpGroupAnswersWithTheAgentsRows) {
  ASSERT_FALSE(gnxhost::test::Program("snmpd").empty())
      << "snmpd is not installed (Debian package snmpd)";
  // Has to be up before the host starts, because the host's environment carries the port the
  // daemon got.
  gnxhost::test::Snmpd snmpd(kCounterOverride);
  ASSERT_TRUE(snmpd.Up());
  qtest::MonitoredHost host(
      QGN_MONITOR_DOUBLE, GNXHOST, "snmp_host", kDefinition,
      std::string(kAttributes) + qtest::kStatusTableAttributes, "GNXSNMP",
      {"GNX_DP_CACHE_TTL=1", "SNMP_HOST=127.0.0.1", "SNMP_PORT=" + std::to_string(snmpd.port()),
       "SNMP_VERSION=snmpV2", "GNX_DP_HOSTNAME=127.0.0.1"});
  ASSERT_EQ(host.error(), "");
  const auto indexes = Walk(snmpd, "1.3.6.1.2.1.2.2.1.1");
  const auto descriptions = Walk(snmpd, "1.3.6.1.2.1.2.2.1.2");
  ASSERT_FALSE(indexes.empty());
  std::map<std::string, std::string> expected, got;
  // The two columns are joined by their suffix and then keyed by the ifIndex value, since a report
  // row shows that value and not the suffix. An index without a description makes at() throw and
  // fails the test.
  for (const auto& [suffix, index] : indexes) expected[index] = descriptions.at(suffix);
  for (const std::string& row : host.Report("KXDAGENT", "KXDSNIF")) {
    got[qtest::QuotedField(row, "Index")] = qtest::QuotedField(row, "Descr");
  }
  EXPECT_EQ(got, expected) << host.hub().seen();
  // The counter arrives with snmpwalk's value.
  const auto counters = Walk(snmpd, "1.3.6.1.4.1.99999.7.1");
  // Checks first that the daemon really serves the overridden value, so a later mismatch points at
  // the host and not at the setup.
  ASSERT_EQ(counters.size(), 1u);
  EXPECT_EQ(counters.begin()->second, "2579978396");
  const std::vector<std::string> counterRows = host.Report("KXDAGENT", "KXDSNCT");
  ASSERT_EQ(counterRows.size(), 1u) << host.hub().seen();
  EXPECT_EQ(qtest::QuotedField(counterRows[0], "Octets"), counters.begin()->second);
  std::map<std::string, std::string> errors;
  for (const std::string& row : host.Report("KXDAGENT", "KXDPOS")) {
    errors[qtest::QuotedField(row, "Group")] = qtest::QuotedField(row, "Error");
  }
  // A group with no status row yields an empty text from the map, which is not "0", so a missing
  // row fails here as well.
  EXPECT_EQ(errors["Interfaces"], "0") << host.hub().seen();
  EXPECT_EQ(0, host.Stop()) << "a clean stop";
}

}  // namespace
