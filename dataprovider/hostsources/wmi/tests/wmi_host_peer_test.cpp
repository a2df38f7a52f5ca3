// The host program with a wmi group of the process class, through the monitoring-server
// double: a report on the group answers with a row per process, and the status table gives
// the group's error code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/monitored_host.h"
#include "qtest/report_line.h"

namespace {

// Starts the host program with one group and checks what it reports about a process the test
// knows. The definition maps three properties of Win32_Process to the columns of table KXDWPRC;
// SetUp starts the host with it, and Report fetches a table's rows as text lines. The test starts
// its child before asking for the report, so that one row has a pid, parent and name it can
// predict, and then looks up the group in the status table. TearDown stops the host and checks the
// result.
const std::string kDefinition = qtest::AgentDefinition(
    R"(    <ag name="Procs" table="KXDWPRC">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Pid" type="0" size="4"/>
      <attr name="Parent" type="0" size="4"/><attr name="Name" type="1" size="32"/>
    </ag>
)",
    R"(  <wmi app="KXDAGENT" ag="Procs" ns="root\cimv2" class="Win32_Process">
    <metric name="Pid" metricName="ProcessId" type="NUMERIC_DATA" visible="true"/>
    <metric name="Parent" metricName="ParentProcessId" type="NUMERIC_DATA" visible="true"/>
    <metric name="Name" metricName="Name" type="STRING_DATA" visible="true"/>
  </wmi>
)");

// Types and lengths follow the definition above: Pid has size 4 there and is a long of length 4
// here, Name has 32 in both.
constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDWPRC\n"
    "name Procs.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Procs.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Procs.Pid\ncolu PID\ntype long\nleng 4\nentr\n"
    "name Procs.Parent\ncolu PARENT\ntype long\nleng 4\nentr\n"
    "name Procs.Name\ncolu NAME\ntype char\nleng 32\nentr\n";

class WmiHost : public testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<qtest::MonitoredHost>(
        QGN_MONITOR_DOUBLE, GNXHOST, "wmi_host", kDefinition,
        std::string(kAttributes) + qtest::kStatusTableAttributes, "GNXWMI",
        std::vector<std::string>{"GNX_DP_CACHE_TTL=1"});
    // A failed assertion here skips the test body, but gtest still calls TearDown, which uses
    // host_.
    ASSERT_EQ(host_->error(), "");
  }
  void TearDown() override { EXPECT_EQ(0, host_->Stop()) << "a clean stop"; }
  std::vector<std::string> Report(const std::string& table) {
    std::vector<std::string> rows = host_->Report("KXDAGENT", table);
    EXPECT_FALSE(rows.empty()) << host_->hub().seen();
    return rows;
  }

  std::unique_ptr<qtest::MonitoredHost> host_;
};

TEST_F(WmiHost, AReportOnTheProcessClassAnswersWithRows) {
  // The child must outlive the report, hence the long sleep.
  qtest::ChildProcess sleeper({"sleep", "60"});
  ASSERT_TRUE(sleeper.started());
  std::vector<std::string> rows = Report("KXDWPRC");
  EXPECT_GT(rows.size(), 2u) << host_->hub().seen();
  bool found = false;
  for (const std::string& row : rows) {
    if (qtest::QuotedField(row, "Pid") != std::to_string(sleeper.pid())) continue;
    found = true;
    EXPECT_EQ(std::to_string(getpid()), qtest::QuotedField(row, "Parent")) << row;
    EXPECT_EQ("sleep", qtest::QuotedField(row, "Name")) << row;
  }
  EXPECT_TRUE(found) << "the test's own child is a row\n" << host_->hub().seen();

  std::map<std::string, std::string> errors, types;
  // Both maps are keyed by group name. If the table has no row for Procs, operator[] gives an
  // empty string and the comparison with "0" fails.
  for (const std::string& row : Report("KXDPOS")) {
    errors[qtest::QuotedField(row, "Group")] = qtest::QuotedField(row, "Error");
    types[qtest::QuotedField(row, "Group")] = qtest::QuotedField(row, "Type");
  }
  EXPECT_EQ("0", errors["Procs"]) << host_->hub().seen();
  EXPECT_EQ("0", types["Procs"]) << "the WMI object type";
}

}  // namespace
