// The self-monitoring tables of a test agent against the monitoring-server double, which
// decodes their rows by the tables' attribute file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/report_line.h"

namespace {

class SelfTablesPeer : public testing::Test {
 protected:
  void SetUp() override {
    hub_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QGN_MONITOR_DOUBLE, "-name", "QYSHUB", "-attributes",
                                 QYS_ATTRIBUTES},
        std::vector<std::string>{}, qtest::NamedDirectory("self_tables_hub", true));
    std::string ready = hub_->WaitFor("READY");
    ASSERT_NE("", ready) << hub_->seen();
    agent_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QYS_SELF_AGENT},
        std::vector<std::string>{
            "JQ_MALVOLIST=ip.udp:127.0.0.1[" + qtest::Field(ready, "port") + "]",
            "JQ_MALVODIRECT=Y", "VEXO_IP_PORT=0", "VEXO_HOSTNAME=QYSNODE", "VEXO_RECONNECT_WAIT=1",
            "VEXO_HEARTBEAT=7", "QYS_QUEUE_LENGTH=1500", "QYS_VOZOZE_MAX_ERROR=12"},
        qtest::NamedDirectory("self_tables_agent", true));
    ASSERT_NE("", hub_->WaitFor("REGISTER", 30)) << hub_->seen();
    ASSERT_NE("", hub_->WaitFor("HEARTBEAT", 30)) << hub_->seen();
  }
  void TearDown() override {
    if (hub_) hub_->Send("quit");
  }

  // The next decoded row of a table.
  std::string NextRow(const std::string& table) {
    for (;;) {
      std::string line = hub_->ReadLine();
      if (line.empty()) return "";
      if (line.rfind("DECODED ", 0) == 0 && line.find(" " + table + " ") != std::string::npos)
        return line;
    }
  }
  std::string Report(const std::string& table) {
    hub_->Send("report QYSNODE QYS " + table + " -");
    return NextRow(table);
  }

  std::unique_ptr<qtest::ChildProcess> hub_, agent_;
};

TEST_F(SelfTablesPeer, EveryTableReportsDecodedRows) {
  agent_->Send("error first recorded error");
  struct Case {
    const char* table;
    const char* attribute;
    const char* value;
  } cases[] = {
      {"QYSCONF", "MAX_WKQ", "1500"},   {"QYSCONF", "MW_MAXERR", "12"},
      {"QYSWORKQ", "QSIZE", "1234"},    {"QYSWORKQ", "WORKQU", "9"},
      {"QYSRPCS", "RPCSCRT", "0"},      {"QYSLOADST", "ROWS_INS", "5"},
      {"QYSLOADST", "NODE_COUNT", "1"}, {"QYSNODELST", "EXPCNTV610", "1"},
      {"QYSLASTERR", "ERRORRC", "0"},   {"QYSLASTERR", "ROWSNE", "4"},
      {"QYSDBINFO", "DBCNX", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::string row = Report(c.table);
    ASSERT_NE("", row) << hub_->seen();
    EXPECT_EQ(c.value, qtest::Field(row, c.attribute)) << row;
  }
  std::string error = Report("QYSLASTERR");
  EXPECT_NE(std::string::npos, error.find("first recorded error")) << error;
  EXPECT_NE(std::string::npos, error.find("JQX_ODBCError")) << error;
  EXPECT_NE(std::string::npos, Report("QYSNODELST").find("Primary:PEERNODE:NT"));
}

TEST_F(SelfTablesPeer, EventSituationOnTheLastErrorTableGetsEachNewError) {
  hub_->Send("event QYSNODE ERRSIT QYS QYSLASTERR 0 -");
  ASSERT_NE("", hub_->WaitFor("STARTED", 30)) << hub_->seen();
  agent_->Send("error pushed as an event");
  std::string row = NextRow("QYSLASTERR");
  ASSERT_NE("", row) << hub_->seen();
  EXPECT_NE(std::string::npos, row.find("pushed as an event")) << row;
  EXPECT_EQ("-7", qtest::Field(row, "SQLCODE")) << row;
}

}  // namespace
