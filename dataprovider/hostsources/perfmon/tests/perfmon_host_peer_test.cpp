// The host program with perfmon groups, through the monitoring-server double: a report on
// the Process group gives a row per process keyed by its identifier, and the status table
// gives each group's error code.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "named_processes.h"
#include "qtest/monitored_host.h"
#include "qtest/report_line.h"

namespace {

using gnxhost::perfmon_test::NamedProcesses;

// Starts the host program against a monitoring-server double and checks two reports: the rows of
// two known child processes, and the error code of each perfmon group. This definition and the
// attribute text below describe the same Procs table to the two sides, and the fixture passes both
// to one MonitoredHost. A test gets its rows through Report, and TearDown expects the host to stop
// with 0.
const std::string kDefinition = qtest::AgentDefinition(
    R"(    <ag name="Procs" table="KXDPROC">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Pid" type="0" size="4"/>
      <attr name="Parent" type="0" size="4"/><attr name="Threads" type="0" size="4"/>
    </ag>
    <ag name="Bogus" table="KXDBOGU">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Value" type="0" size="4"/>
    </ag>
)",
    R"(  <perfmon app="KXDAGENT" ag="Procs" class="Process" instance="pmhost">
    <metric name="Pid" metricName="ID Process" type="NUMERIC_DATA" key="true" visible="true"/>
    <metric name="Parent" metricName="Creating Process ID" type="NUMERIC_DATA" visible="true"/>
    <metric name="Threads" metricName="Thread Count" type="NUMERIC_DATA" visible="true"/>
  </perfmon>
  <perfmon app="KXDAGENT" ag="Bogus" class="NoSuchObject" instance="*">
    <metric name="Value" metricName="ID Process" type="NUMERIC_DATA" visible="true"/>
  </perfmon>
)");

// Apart from ORIGINNODE, which comes first and is not in the definition, the columns repeat those
// of the Procs group in order and length (16 for the time stamp, 4 for numbers), so a change to
// one belongs in the other.
constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDPROC\n"
    "name Procs.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Procs.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Procs.Pid\ncolu PID\ntype long\nleng 4\nentr\n"
    "name Procs.Parent\ncolu PARENT\ntype long\nleng 4\nentr\n"
    "name Procs.Threads\ncolu THREADS\ntype long\nleng 4\nentr\n";

class PerfmonHost : public testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<qtest::MonitoredHost>(
        QGN_MONITOR_DOUBLE, GNXHOST, "perfmon_host", kDefinition,
        std::string(kAttributes) + qtest::kStatusTableAttributes, "GNXPERF",
        std::vector<std::string>{"GNX_DP_CACHE_TTL=1"});
    // A fatal failure here skips the test body but not TearDown, which can still use host_ because
    // it was assigned before the check.
    ASSERT_EQ(host_->error(), "");
  }
  void TearDown() override { EXPECT_EQ(0, host_->Stop()) << "a clean stop"; }
  std::vector<std::string> Report(const std::string& table) {
    std::vector<std::string> rows = host_->Report("KXDAGENT", table);
    // ASSERT_ macros need a void function, so an empty report is recorded as a failure and the
    // caller carries on with no rows.
    EXPECT_FALSE(rows.empty()) << host_->hub().seen();
    return rows;
  }

  std::unique_ptr<qtest::MonitoredHost> host_;
};

TEST_F(PerfmonHost, ProcessRowsAndStatusCodesReachTheServer) {
  // The processes must run before the report is requested: the group selects them by this command
  // name. They are children of the test, hence the Parent check below.
  NamedProcesses processes("pmhost", 2);
  ASSERT_TRUE(processes.started());
  std::vector<std::string> rows = Report("KXDPROC");
  std::vector<std::string> pids;
  for (const std::string& row : rows) {
    pids.push_back(qtest::QuotedField(row, "Pid"));
    EXPECT_EQ(std::to_string(getpid()), qtest::QuotedField(row, "Parent")) << row;
    EXPECT_EQ("1", qtest::QuotedField(row, "Threads")) << row;
  }
  // Row order is not part of the check. Both lists are sorted as text, where "1000" comes before
  // "999", which is harmless as both sides use the same order. An extra or repeated row still
  // fails the comparison.
  std::sort(pids.begin(), pids.end());
  std::vector<std::string> expected = {std::to_string(processes[0].pid()),
                                       std::to_string(processes[1].pid())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, pids) << host_->hub().seen();

  // A group missing from the status table reads as an empty string, which equals neither expected
  // code.
  std::map<std::string, std::string> errors;
  for (const std::string& row : Report("KXDPOS"))
    errors[qtest::QuotedField(row, "Group")] = qtest::QuotedField(row, "Error");
  EXPECT_EQ("0", errors["Procs"]) << host_->hub().seen();
  EXPECT_EQ("2", errors["Bogus"]) << "the object is unknown\n" << host_->hub().seen();
}

}  // namespace
