// The self-monitoring tables of a test agent against the monitoring-server double, which
// decodes their rows by the tables' attribute file; the database row of an agent whose
// warehouse is a PostgreSQL of the test's own, before and after that server stops.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/monitor_report.h"
#include "qtest/report_line.h"
#include "warehouse_peer.h"

namespace {

// The hub and the agent, the agent with extra settings.
class Hub {
 protected:
  void Start(std::vector<std::string> settings) {
    hub_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QGN_MONITOR_DOUBLE, "-name", "QYSHUB", "-attributes",
                                 QYS_ATTRIBUTES},
        std::vector<std::string>{}, qtest::NamedDirectory("self_tables_hub", true));
    std::string ready = hub_->WaitFor("READY");
    ASSERT_NE("", ready) << hub_->seen();
    for (const char* s :
         {"VEXO_IP_PORT=0", "VEXO_HOSTNAME=QYSNODE", "VEXO_RECONNECT_WAIT=1", "VEXO_HEARTBEAT=7"})
      settings.push_back(s);
    settings.push_back("JQ_MALVOLIST=ip.udp:127.0.0.1[" + qtest::Field(ready, "port") + "]");
    settings.push_back("JQ_MALVODIRECT=Y");
    agentDir_ = qtest::NamedDirectory("self_tables_agent", true);
    agent_ = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{QYS_SELF_AGENT},
                                                   settings, agentDir_);
    ASSERT_NE("", hub_->WaitFor("REGISTER", 30)) << hub_->seen();
    ASSERT_NE("", hub_->WaitFor("HEARTBEAT", 30)) << hub_->seen();
  }
  void Quit() {
    if (hub_) hub_->Send("quit");
    if (agent_) {
      agent_->Signal(SIGTERM);
      agent_->Finish(20);
    }
    hub_.reset();
    agent_.reset();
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
  // The first decoded row of one report on a table, or "".
  std::string Report(const std::string& table) {
    for (const std::string& row :
         qtest::SendReport(*hub_, "report QYSNODE QYS " + table + " -").rows)
      if (row.rfind("DECODED ", 0) == 0 && row.find(" " + table + " ") != std::string::npos)
        return row;
    return "";
  }

  std::string agentDir_;
  std::unique_ptr<qtest::ChildProcess> hub_, agent_;
};

class SelfTablesPeer : public testing::Test, public Hub {
 protected:
  void SetUp() override { Start({"QYS_QUEUE_LENGTH=1500", "QYS_VOZOZE_MAX_ERROR=12"}); }
  void TearDown() override { Quit(); }
};

// The agent's warehouse is the PostgreSQL of the warehouse fixture, reached through the
// fixture's ini files and registry, which the agent inherits.
class DatabaseRowPeer : public whpeer::WarehousePeer, public Hub {
 protected:
  void SetUp() override {
    whpeer::WarehousePeer::SetUp();
    if (HasFatalFailure()) return;
    Start({"QYS_SELF_AGENT_DATABASE=Y",
           "LSAN_OPTIONS=suppressions=" + std::string(QYS_LSAN_SUPPRESSIONS)});
  }
  void TearDown() override {
    Quit();
    whpeer::WarehousePeer::TearDown();
  }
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
  ASSERT_NE("", qtest::StartSituation(*hub_, "event QYSNODE ERRSIT QYS QYSLASTERR 0 -"))
      << hub_->seen();
  agent_->Send("error pushed as an event");
  std::string row = NextRow("QYSLASTERR");
  ASSERT_NE("", row) << hub_->seen();
  EXPECT_NE(std::string::npos, row.find("pushed as an event")) << row;
  EXPECT_EQ("-7", qtest::Field(row, "SQLCODE")) << row;
}

// Up, the row names the DBMS and driver with DBCNX 1; once the server is stopped, the
// database-test timer's pass finds it down and the next sample says so.
TEST_P(DatabaseRowPeer, DatabaseRowFollowsTheWarehouseState) {
  std::string row = Report("QYSDBINFO");
  ASSERT_NE("", row) << hub_->seen();
  EXPECT_EQ("1", qtest::Field(row, "DBCNX")) << row;
  EXPECT_EQ("PostgreSQL", qtest::Field(row, "DB_NM")) << row;
  EXPECT_NE(std::string::npos, qtest::Field(row, "DRV_NM").find("psqlodbc")) << row;
  EXPECT_EQ(dsn_, qtest::Field(row, "ODBC_DSN")) << row;
  EXPECT_EQ("N/A", qtest::Field(row, "URL")) << row;
  pg_.Stop();
  agent_->Send("dbtest");
  ASSERT_NE("", agent_->WaitFor("TESTED", 60)) << agent_->seen();
  row = Report("QYSDBINFO");
  ASSERT_NE("", row) << hub_->seen();
  EXPECT_EQ("0", qtest::Field(row, "DBCNX")) << row;
  Quit();
  // Neither the test's files nor what the agent wrote hold the password.
  EXPECT_EQ(std::vector<std::string>{}, FilesHolding(whpeer::kPassword));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(agentDir_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string::npos, bytes.find(whpeer::kPassword)) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Warehouse, DatabaseRowPeer, ::testing::Values(whpeer::Engine::PostgreSQL),
                         [](const auto&) { return std::string("PostgreSQL"); });

}  // namespace
