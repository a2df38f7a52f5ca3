// The proxy's take-action commands: how a command text is read and where an SQL file is
// looked for, then commands run through the agent framework's take-action table against
// an SQLite warehouse, with the result code and message each one reports.
#include "qysware/exporter_agent.h"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent_test.h"
#include "qgn/builtin_tables.h"
#include "qgn/remote_manager.h"
#include "qysware/self_statistics.h"
#include "warehouse_peer.h"

namespace agenttest {
namespace {

TEST(TakeActionText, VerbArgumentAndStatement) {
  struct Case {
    const char* command;
    const char* statement;
    const char* verb;
    const char* argument;
  } cases[] = {
      {"YS:SQLFILE purge.sql", "SQLFILE purge.sql", "SQLFILE", "purge.sql"},
      {"YS:EXEC proc1", "EXEC proc1", "EXEC", "proc1"},
      {"YS:DELETE FROM T1", "DELETE FROM T1", "DELETE", "FROM"},
      // Without a colon the whole text, prefix included.
      {"YS DELETE FROM T1", "YS DELETE FROM T1", "YS", "DELETE"},
      {"YS:  sqlfile\t a.sql  b", "  sqlfile\t a.sql  b", "sqlfile", "a.sql"},
      {"YS:", "", "", ""},
  };
  for (const Case& c : cases) {
    JQTakeAction action = ParseTakeAction(c.command);
    EXPECT_EQ(c.statement, action.statement) << c.command;
    EXPECT_EQ(c.verb, action.verb) << c.command;
    EXPECT_EQ(c.argument, action.argument) << c.command;
  }
}

TEST(TakeActionText, SqlFilePaths) {
  struct Case {
    const char* directory;  // SQLLIB; null: unset
    std::string name;
    bool accepted;
    std::string path;
  } cases[] = {
      {nullptr, "purge.sql", true, "./purge.sql"},
      {"C:\\sql\\", "purge.sql", true, "/sql/purge.sql"},
      {"C:\\sql", "purge.sql", true, "/sql/purge.sql"},
      {"/srv/sql/", "purge.sql", true, "/srv/sql/purge.sql"},
      {nullptr, "../x", false, "./../x"},
      {nullptr, "..", false, "./.."},
      {"/srv/sql", "sub/x.sql", false, "/srv/sql/sub/x.sql"},
      {"/srv/sql", "sub\\x.sql", false, "/srv/sql/sub/x.sql"},
      {nullptr, "", false, "./"},
      // The path buffer holds 260 bytes.
      {"/s", std::string(257, 'f'), true, "/s/" + std::string(257, 'f')},
      {"/s", std::string(258, 'f'), false, "/s/" + std::string(258, 'f')},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(c.accepted, SqlFilePath(c.directory, c.name, &path)) << c.name;
    EXPECT_EQ(c.path, path) << c.name;
  }
}

// One threshold: the command of a take-action request.
class CommandThreshold : public Novem_Predicate {
 public:
  explicit CommandThreshold(std::string command) : command_(std::move(command)) {}
  int CheckForException(vexo*, char*) override { return 1; }
  int GetFilterInfo(FLT1_FILTERINFO** out) override {
    if (given_) {
      given_ = false;
      return 63;
    }
    given_ = true;
    info_ = FLT1_FILTERINFO{};
    info_.version = 300;
    info_.compareOperator = 1;
    info_.columnName = "CLCMD";
    info_.dataType = 452;
    info_.valueLen = static_cast<uint16_t>(command_.size());
    info_.value = command_.data();
    info_.attribute = 0x100000;
    *out = &info_;
    return 0;
  }
  int GetFilterInfoForColumn(const char*, FLT1_FILTERINFO**) override { return 2; }
  void ResetFilterIndex() override { given_ = false; }
  void PrintSelf() override {}
  int BeginSample(int) override { return 0; }
  int EndSample(vexo*) override { return 0; }
  int PrefilterStatus() override { return 0; }
  int Kind() override { return 1; }

 private:
  std::string command_;
  bool given_ = false;
  FLT1_FILTERINFO info_{};
};

class AgentCommands : public whpeer::WarehousePeer {
 protected:
  void SetUp() override {
    whpeer::WarehousePeer::SetUp();
    if (HasFatalFailure()) return;
    setenv("VEXO_LOG_PATH", TestDir("log").c_str(), 0);
    RemoteManager::Install(&server_);
    while (JQRA_enable_timer() > 0) {
    }
    initRevOduZud();
    // As the server's start-up does before any command can come.
    JQCnxBase* cnx = Reserved();
    ASSERT_NE(nullptr, cnx);
    ASSERT_EQ(0u, db_.initializeDatabase(cnx));
    db_.releaseCnx(cnx);
    static bool registered = [] {
      EXPECT_EQ(0u, Register_CLACTRMT());
      EXPECT_EQ(0, Novem_RegisterCommandCallback("YS", &processNovemCommand));
      return true;
    }();
    (void)registered;
    clact_ = RemoteManager::GetManager()->FindTableManager("QRM", "CLACTRMT");
    ASSERT_NE(nullptr, clact_);
  }

  struct Outcome {
    std::string result;
    std::string message;
  };
  // Runs one command through the take-action table: its STATUS and MESSAGE columns.
  Outcome Run(const std::string& command) {
    uint32_t id = ++id_;
    StartDetail d = Detail(IntfDemand, 1000, "", "", new CommandThreshold(command));
    ContextInfo context{id, 0};
    EXPECT_EQ(0, clact_->AddRequest(std::move(d), &context));
    EXPECT_TRUE(server_.WaitFor(
        [&](const auto& samples) {
          for (const auto& s : samples)
            if (s.proxyRequestId == id) return true;
          return false;
        },
        60));
    for (const auto& s : server_.Samples())
      if (s.proxyRequestId == id && !s.rows.empty())
        return {Trimmed(Field(s.rows[0].data(), 0, 4)), Trimmed(Field(s.rows[0].data(), 4, 256))};
    return {"none", ""};
  }
  static std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
  }
  void WriteSql(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/sql/" + name, std::ios::binary) << text;
  }

  RecordingManager& server_ = *new RecordingManager();  // outlives the timer thread
  TableManager* clact_ = nullptr;
  uint32_t id_ = 900;
};

TEST_P(AgentCommands, SqlFilesAndStatementsAgainstTheWarehouse) {
  mkdir((dir_ + "/sql").c_str(), 0700);
  setenv("SQLLIB", (dir_ + "/sql").c_str(), 1);
  WriteSql("make.sql", "CREATE TABLE made_by_file (x INTEGER)");
  // Only the first 8191 bytes are the statement: what follows would be a syntax error.
  std::string statement = "CREATE TABLE cut_at_8191 (x INTEGER)";
  WriteSql("long.sql", statement + std::string(8191 - statement.size(), ' ') + "NOT SQL AT ALL");
  mkdir((dir_ + "/sql/dir.sql").c_str(), 0700);
  const std::string sql = dir_ + "/sql/";
  struct Case {
    std::string command, result, message;
  } cases[] = {
      {"YS:SQLFILE make.sql", "0", ""},
      {"YS:sqlfile long.sql", "0", ""},
      {"YS:CREATE TABLE direct_statement (y INTEGER)", "0", ""},
      {"YS:SQLFILE missing.sql", "77", "SQL file \"" + sql + "missing.sql\" not found"},
      // Only plain file names in the SQL directory: nothing above it, no directory.
      {"YS:SQLFILE ../wh.db", "77", "SQL file \"" + sql + "../wh.db\" not found"},
      {"YS:SQLFILE dir.sql", "77", "SQL file \"" + sql + "dir.sql\" not found"},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.command);
    EXPECT_EQ(c.result, o.result) << c.command;
    EXPECT_EQ(c.message, o.message) << c.command;
  }
  EXPECT_EQ("cut_at_8191\ndirect_statement\nmade_by_file\n",
            Sql("SELECT name FROM sqlite_master WHERE name IN "
                "('made_by_file','cut_at_8191','direct_statement') ORDER BY name;"));
  // A statement the database refuses: its status, and the database's message.
  Outcome refused = Run("YS:EXEC proc1");
  EXPECT_NE("0", refused.result);
  EXPECT_NE(std::string::npos, refused.message.find("EXEC")) << refused.message;
  // Unset, the directory is the current one.
  unsetenv("SQLLIB");
  Outcome here = Run("YS:SQLFILE not-here.sql");
  EXPECT_EQ("77", here.result);
  EXPECT_EQ("SQL file \"./not-here.sql\" not found", here.message);
}

INSTANTIATE_TEST_SUITE_P(SQLite, AgentCommands, ::testing::Values(whpeer::Engine::SQLite));

}  // namespace
}  // namespace agenttest
