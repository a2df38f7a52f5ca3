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

#include "configure_ui_script.h"
#include "qfn/safety.h"
#include "qtest/child_process.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "qtest/test_directory.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qysdb/clock.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/odbc.h"
#include "svcagents/agent_config_settings.h"
#include "svcbase/config_app.h"
#include "warehouse_fixture.h"

namespace {

namespace fs = std::filesystem;
using svcagents::CAgentConfigSettings;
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

  // The private server with the warehouse user and its schema, the data source "QysPg"
  // naming it, and the proxy's settings, event log and clock.
  void StartWarehouse() {
    // The server's socket path must stay short: a directory of its own.
    pgDirectory_ = qtest::FreshDirectory("pg");
    ASSERT_FALSE(pgDirectory_.empty());
    std::string why = pg_.Start(pgDirectory_, "qysadmin", kAdminPassword);
    ASSERT_EQ(why, "");
    ASSERT_TRUE(pg_.Psql(std::string("CREATE USER ") + kUser + " PASSWORD '" + kPassword + "';" +
                         "CREATE SCHEMA " + kUser + " AUTHORIZATION " + kUser + ";"));
    ASSERT_EQ(qtest::WriteOdbcIni(root_.string(), {{"QysPg",
                                                    "PostgreSQL",
                                                    {"Servername = 127.0.0.1",
                                                     "Port = " + std::to_string(pg_.port()),
                                                     "Database = postgres"}}}),
              "");
    fs::create_directories(root_ / "events");
    setenv("QUENDAL_EVENTLOG_DIR", (root_ / "events").c_str(), 1);
    setenv("QUENDAL_EVENTLOG_SYSLOG", (root_ / "no-syslog").c_str(), 1);
    JQSetProxyClock(&FakeNow);
    ASSERT_EQ(initGlobalParms("qystest"), 0);
    initEventLog();
  }
  // The proxy's database layer reads the key, deciphers and connects: its answer.
  static uint32_t ProxyConnects(JQCnxPool& pool) {
    JQODBC db;
    TheDBCBase = &db;
    JQCnxBase* cnx = pool.getCnx();
    uint32_t answer = db.initializeDatabase(cnx);
    db.disconnectDatasource(cnx);
    db.releaseCnx(cnx);
    TheDBCBase = nullptr;
    return answer;
  }
  // Every file the runs wrote, every registry row, the log and the trace, searched for each
  // text; the user id is looked for outside the proxy's schema lines of the trace.
  void ExpectNowhere(const std::vector<std::string>& secrets) {
    std::string rows = RegistryRows();
    for (const std::string& secret : secrets) {
      EXPECT_EQ(rows.find(secret), std::string::npos) << secret << " in the registry";
      for (const fs::path& file : WrittenFiles()) {
        std::string text = FileText(file);
        if (secret == kUser && file == Trace()) text = WithoutProxySchemaLines(text);
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << file;
      }
    }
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
  StartWarehouse();
  if (HasFatalFailure()) return;
  JQCnxPool pool(1);
  TheCnxPool = &pool;

  CAgentObject agent(Descriptor("qys"));
  ASSERT_TRUE(agent.SetWarehouseDSN("QysPg"));
  ASSERT_TRUE(agent.SetWarehouseUserid(kUser));
  ASSERT_TRUE(agent.SetWarehousePassword(kPassword));
  WriteProxyKey(agent);
  EXPECT_EQ(ProxyConnects(pool), 0u) << "read, deciphered and connected";
  // A wrong stored password: the database layer refuses with its own error.
  fakeNow += 60;
  ASSERT_TRUE(agent.SetWarehousePassword(kWrongPassword));
  WriteProxyKey(agent);
  EXPECT_EQ(ProxyConnects(pool), 212u);
  TheCnxPool = nullptr;
  JQSetProxyClock(nullptr);
  pg_.Stop();

  ExpectNowhere({kUser, kPassword, kWrongPassword});
  EXPECT_NE(LogText().find("CAgentObject::SetWarehousePassword"), std::string::npos);
}

}  // namespace

namespace {

constexpr char kSecretAnswer[] = "Prompt-Secret-k8w2";

// A batch configuration run of the warehouse proxy, version Ver610, with the user id and
// password of the settings map and a response file: the seven values in its key, the user
// id and the passwords as tags, and the proxy's database layer connects with them. An
// interactive run of another agent before it answers a secret prompt, which reaches that
// agent's Environment key as a tag. Neither run leaves the batch password or the secret
// answer in a file, a registry row, the log or the trace.
TEST_F(WarehousePeerCase, TheBatchRunWritesWhatTheProxyConnectsWithAndLeavesNoSecret) {
  ASSERT_FALSE(Trace().empty()) << "QFN_TRACE_FILE names the trace";
  ASSERT_NE(std::getenv("QUENDAL_LIB_DIR"), nullptr) << "no directory of the installer runtime";
  std::ofstream(Trace(), std::ios::trunc).flush();
  setenv("QUENDAL_HOME", root_.c_str(), 1);
  StartWarehouse();
  if (HasFatalFailure()) return;

  // The interactive run: its secret prompt answered in the dialog.
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  std::ofstream(other / "abcrzd.ini")
      << "[Identity]\nZelProd=abc\nZelTask=Primary\nZelVers=Ver630\n"
         "[Local Settings]\nQRP_FAMILIES=@Protocol@\nABC_PASSWORD=@ABC_PASSWORD@\n"
         "[Prompts]\n\"The agent's PASSWORD\"=TYPE=REPLY\nABC_PASSWORD=@REPLY@\n";
  CAgentConfigSettings pipe;
  pipe.SetValue(svcagents::kProtocol1, "IP.PIPE");
  pipe.SetValue(svcagents::kIpPipeHost, "127.0.0.1");
  {
    svcbase::SetBatchMode(false);
    svcagents_testing::ScriptedConfigureUi ui;
    ui.prompts.replies = {std::string(kSecretAnswer)};
    CAgentObject agent((other / "abcrzd.ini").string());
    EXPECT_TRUE(agent.Configure(pipe, ui)) << LogText();
    svcbase::SetBatchMode(true);
    const std::string tag = agent.GetEnvironmentStringValue("ABC_PASSWORD");
    EXPECT_TRUE(qfn::IsCipherTag(tag)) << tag;
    EXPECT_EQ(Plain(tag), kSecretAnswer);
  }

  // The batch run: the values it reads back stand in the key before it.
  const std::string key = QYS_ODBC_REGISTRY_KEY;
  SetText(key, "ODBCDATASOURCE", "QysPg");
  SetText(key, "ODBCDATABASENAME", "postgres");
  SetText(key, "ODBCDATABASETYPE", "POSTGRESQL");
  SetText(key, "ODBCADMINUID", Tag("qysadmin"));
  SetText(key, "ODBCADMINPWD", Tag(kAdminPassword));
  fs::create_directories(root_ / "agents");
  std::ofstream(root_ / "agents" / "qysrzd.ini")
      << "[Identity]\nZelProd=QYS\nZelTask=Primary\nZelVers=Ver610\n"
         "[Local Settings]\nQRP_FAMILIES=@Protocol@\n";
  std::ofstream(root_ / "agents" / "silent.txt") << "CONFIGURE_AGENT=QYS\n";
  CAgentConfigSettings settings = pipe;
  settings.SetValue(svcagents::AgentSettingKey::kUserId, kUser);
  settings.SetValue(svcagents::AgentSettingKey::kPassword, kPassword);
  settings.SetValue(svcagents::AgentSettingKey::kResponseFile,
                    (root_ / "agents" / "silent.txt").string());
  {
    svcagents_testing::ScriptedConfigureUi ui;
    CAgentObject agent((root_ / "agents" / "qysrzd.ini").string());
    EXPECT_TRUE(agent.Configure(settings, ui)) << LogText();
    EXPECT_TRUE(ui.prompts.calls.empty()) << "no box in a batch run";
  }
  struct Value {
    const char* name;
    std::string plain;
    bool tag;
  } values[] = {{"ODBCDATABASETYPE", "POSTGRESQL", false}, {"ODBCDATABASENAME", "postgres", false},
                {"ODBCDATASOURCE", "QysPg", false},        {"ODBCUSERID", kUser, true},
                {"ODBCPASSWORD", kPassword, true},         {"ODBCADMINUID", "qysadmin", true},
                {"ODBCADMINPWD", kAdminPassword, true}};
  for (const Value& value : values) {
    SCOPED_TRACE(value.name);
    const std::string stored = Raw(key, value.name);
    const std::string text(stored.c_str());
    if (value.tag) {
      EXPECT_TRUE(qfn::IsCipherTag(text)) << text;
      EXPECT_EQ(Plain(text), value.plain);
    } else {
      EXPECT_EQ(text, value.plain);
    }
  }

  JQCnxPool pool(1);
  TheCnxPool = &pool;
  EXPECT_EQ(ProxyConnects(pool), 0u) << "connected with what the run stored";
  TheCnxPool = nullptr;
  JQSetProxyClock(nullptr);
  pg_.Stop();

  // The user id is not looked for: the settings map logs its values, the user id among
  // them, as they are added.
  ExpectNowhere({kPassword, kSecretAnswer});
}

}  // namespace
