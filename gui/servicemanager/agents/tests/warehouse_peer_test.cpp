// End to end: the warehouse user id and password put through the setters into the
// warehouse proxy's key, as the configuration run writes them, read, deciphered and used
// by the proxy's database layer against a private PostgreSQL server over unixODBC; then
// every file the run wrote, every registry row as the sqlite3 program reads it, the log
// and the trace searched for the plain texts.
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "qtest/test_directory.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qysdb/clock.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/odbc.h"
#include "warehouse_fixture.h"

namespace {

namespace fs = std::filesystem;
using svcagents::CAgentObject;

constexpr char kUser[] = "whsvc_u7k";
constexpr char kPassword[] = "Wh-Svc-Pa55-q9!";
constexpr char kWrongPassword[] = "Not-The-Pa55-z3";
constexpr char kAdminPassword[] = "Pg-Adm-Pa55-r2";

// The proxy's clock, moved on between the two attempts of the case.
std::atomic<time_t> fakeNow{1'700'000'000};
time_t FakeNow() { return fakeNow.load(); }

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

class WarehousePeerCase : public svcagents_testing::WarehouseCase {
 protected:
  // What a configuration run writes into the warehouse proxy's key from the members.
  void WriteProxyKey(const CAgentObject& agent) {
    ASSERT_EQ(svcagents::WarehouseProxyKey("Ver610"), QYS_ODBC_REGISTRY_KEY);
    SetText(QYS_ODBC_REGISTRY_KEY, "ODBCDATASOURCE", agent.m_sWarehouseDataSource);
    SetText(QYS_ODBC_REGISTRY_KEY, "ODBCUSERID", agent.m_sWarehouseUserid.str());
    SetText(QYS_ODBC_REGISTRY_KEY, "ODBCPASSWORD", agent.m_sWarehousePassword.str());
  }

  // Every row of the registry database as the sqlite3 program prints it, data decoded.
  std::string RegistryRows() {
    const char* program = std::getenv("SVCAGENTS_SQLITE3");
    EXPECT_TRUE(program != nullptr && fs::exists(program))
        << "sqlite3 is missing (Debian package sqlite3): " << (program ? program : "(unset)");
    if (program == nullptr || !fs::exists(program)) return {};
    qtest::ChildProcess sqlite({program, "-batch", "-readonly", (root_ / "registry.db").string(),
                                "SELECT path, name, hex(data) FROM reg_value;"});
    EXPECT_TRUE(sqlite.started());
    std::string output;
    EXPECT_TRUE(sqlite.Exchange("", &output, 60));
    EXPECT_EQ(sqlite.Finish(20), 0) << output;
    std::string rows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      size_t bar = line.rfind('|');
      rows += line + "\n" + (bar != std::string::npos ? FromHex(line.substr(bar + 1)) : "") + "\n";
    }
    EXPECT_NE(rows.find("ODBCPASSWORD"), std::string::npos) << output;
    return rows;
  }

  // The files the run wrote (the server's own cluster lies elsewhere: its catalogue names
  // the user, as a database does).
  std::vector<fs::path> WrittenFiles() const {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root_);
         it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_regular_file()) files.push_back(it->path());
    }
    EXPECT_TRUE(fs::exists(Trace())) << "the trace of the run";
    files.push_back(Trace());
    return files;
  }

  static fs::path Trace() {
    const char* trace = std::getenv("QFN_TRACE_FILE");
    return trace != nullptr ? fs::path(trace) : fs::path();
  }
  // The warehouse proxy's database layer names its schema, which is the user id, in its
  // own trace lines; every other line must not name the user.
  static std::string WithoutProxySchemaLines(const std::string& text) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
      if (line.find(" QYS ") == std::string::npos) kept += line + "\n";
    return kept;
  }

  void TearDown() override {
    pg_.Stop();
    if (!HasFailure() && !pgDirectory_.empty()) {
      std::error_code ignored;
      fs::remove_all(pgDirectory_, ignored);
    }
    WarehouseCase::TearDown();
  }

  qtest::PostgresPeer pg_;
  std::string pgDirectory_;
};

TEST_F(WarehousePeerCase, TheProxyConnectsWithWhatTheSettersStoredAndNoPlainTextIsLeft) {
  // The trace of this case only.
  ASSERT_FALSE(Trace().empty()) << "QFN_TRACE_FILE names the trace";
  std::ofstream(Trace(), std::ios::trunc).flush();
  // The server's socket path must stay short: a directory of its own.
  pgDirectory_ = qtest::FreshDirectory("pg");
  ASSERT_FALSE(pgDirectory_.empty());
  std::string why = pg_.Start(pgDirectory_, "qysadmin", kAdminPassword);
  ASSERT_EQ(why, "");
  ASSERT_TRUE(pg_.Psql(std::string("CREATE USER ") + kUser + " PASSWORD '" + kPassword + "';" +
                       "CREATE SCHEMA " + kUser + " AUTHORIZATION " + kUser + ";"));
  ASSERT_EQ(qtest::WriteOdbcIni(root_.string(),
                                {{"QysPg",
                                  "PostgreSQL",
                                  {"Servername = 127.0.0.1", "Port = " + std::to_string(pg_.port()),
                                   "Database = postgres"}}}),
            "");
  fs::create_directories(root_ / "events");
  setenv("QUENDAL_EVENTLOG_DIR", (root_ / "events").c_str(), 1);
  setenv("QUENDAL_EVENTLOG_SYSLOG", (root_ / "no-syslog").c_str(), 1);
  JQSetProxyClock(&FakeNow);
  ASSERT_EQ(initGlobalParms("qystest"), 0);
  initEventLog();
  JQCnxPool pool(1);
  TheCnxPool = &pool;

  CAgentObject agent(Descriptor("qys"));
  ASSERT_TRUE(agent.SetWarehouseDSN("QysPg"));
  ASSERT_TRUE(agent.SetWarehouseUserid(kUser));
  ASSERT_TRUE(agent.SetWarehousePassword(kPassword));
  WriteProxyKey(agent);
  {
    JQODBC db;
    TheDBCBase = &db;
    JQCnxBase* cnx = pool.getCnx();
    EXPECT_EQ(db.initializeDatabase(cnx), 0u) << "read, deciphered and connected";
    db.disconnectDatasource(cnx);
    db.releaseCnx(cnx);
  }
  // A wrong stored password: the database layer refuses with its own error.
  fakeNow += 60;
  ASSERT_TRUE(agent.SetWarehousePassword(kWrongPassword));
  WriteProxyKey(agent);
  {
    JQODBC db;
    TheDBCBase = &db;
    JQCnxBase* cnx = pool.getCnx();
    EXPECT_EQ(db.initializeDatabase(cnx), 212u);
    db.disconnectDatasource(cnx);
    db.releaseCnx(cnx);
  }
  TheDBCBase = nullptr;
  TheCnxPool = nullptr;
  JQSetProxyClock(nullptr);
  pg_.Stop();

  std::string rows = RegistryRows();
  for (const char* secret : {kUser, kPassword, kWrongPassword}) {
    EXPECT_EQ(rows.find(secret), std::string::npos) << secret << " in the registry";
    for (const fs::path& file : WrittenFiles()) {
      std::string text = FileText(file);
      if (secret == kUser && file == Trace()) text = WithoutProxySchemaLines(text);
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << file;
    }
  }
  EXPECT_NE(LogText().find("CAgentObject::SetWarehousePassword"), std::string::npos);
}

}  // namespace
