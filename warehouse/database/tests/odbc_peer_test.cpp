// The database object and ODBC class against real databases through unixODBC: a private
// PostgreSQL server started by the test and an SQLite file, each with its own ini files,
// the connection parameters as cipher tags in the test's own registry.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qbscore/cry.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qysdb/clock.h"
#include "qysdb/odbc.h"

namespace {

constexpr const char* kUser = "whuser";
constexpr const char* kPassword = "Wh-Pa55-w0rd!x";
constexpr const char* kAdminPassword = "Adm-Pa55-w0rd!y";

std::atomic<time_t> fakeNow{1'700'000'000};
time_t FakeNow() { return fakeNow.load(); }

std::string Enciphered(const std::string& plain) {
  char* text = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(0,
            CRY_Encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<uint32_t>(plain.size()), &text, &length, "AES256", "keyfile"));
  std::string out(text != nullptr ? text : "", length);
  CRY_Free(text);
  return out;
}

enum class Engine { PostgreSQL, SQLite };

class OdbcPeer : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("qys_odbc");
    ASSERT_FALSE(dir_.empty());
    mkdir((dir_ + "/keys").c_str(), 0700);
    mkdir((dir_ + "/events").c_str(), 0700);
    setenv("KEYFILE_DIR", (dir_ + "/keys").c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (dir_ + "/registry.db").c_str(), 1);
    setenv("QUENDAL_EVENTLOG_DIR", (dir_ + "/events").c_str(), 1);
    setenv("QUENDAL_EVENTLOG_SYSLOG", (dir_ + "/no-syslog").c_str(), 1);
    std::vector<unsigned char> key(32, 0x5a);
    ASSERT_EQ(0, CRY_SetKey("AES256", key.data(), 32));
    JQSetProxyClock(&FakeNow);
    ASSERT_EQ(0, initGlobalParms("qystest"));
    initEventLog();
    if (GetParam() == Engine::PostgreSQL) {
      std::string why = pg_.Start(dir_ + "/pg", "qysadmin", kAdminPassword);
      ASSERT_EQ("", why);
      ASSERT_TRUE(pg_.Psql(std::string("CREATE USER ") + kUser + " PASSWORD '" + kPassword + "';" +
                           "CREATE SCHEMA " + kUser + " AUTHORIZATION " + kUser + ";"));
      dsn_ = "QysPg";
      ASSERT_EQ("", qtest::WriteOdbcIni(
                        dir_, {{dsn_,
                                "PostgreSQL",
                                {"Servername = 127.0.0.1", "Port = " + std::to_string(pg_.port()),
                                 "Database = postgres"}}}));
    } else {
      dsn_ = "QysLite";
      ASSERT_EQ("",
                qtest::WriteOdbcIni(
                    dir_, {{dsn_, "SQLite3", {"Database = " + dir_ + "/wh.db"}},
                           {"QysLiteGone", "SQLite3", {"Database = " + dir_ + "/no/such/wh.db"}}}));
    }
    StoreParameters(dsn_, kPassword);
    pool_ = std::make_unique<JQCnxPool>(2);
    TheCnxPool = pool_.get();
    TheDBCBase = &db_;
  }
  void TearDown() override {
    pool_.reset();
    TheCnxPool = nullptr;
    TheDBCBase = nullptr;
    JQSetProxyClock(nullptr);
  }

  void StoreParameters(const std::string& dsn, const std::string& password) {
    Registry key(QREG_HKEY_LOCAL_MACHINE, QYS_ODBC_REGISTRY_KEY,
                 QYS_REG_FULL | QYS_REG_CREATE_IF_MISSING, nullptr);
    ASSERT_TRUE(key.isOpen());
    std::string user = Enciphered(kUser), secret = Enciphered(password);
    ASSERT_EQ(0, key.setValue("ODBCDATASOURCE", dsn.c_str(), static_cast<uint32_t>(dsn.size())));
    ASSERT_EQ(0, key.setValue("ODBCUSERID", user.c_str(), static_cast<uint32_t>(user.size())));
    ASSERT_EQ(0,
              key.setValue("ODBCPASSWORD", secret.c_str(), static_cast<uint32_t>(secret.size())));
  }

  // Tables made by the database's own client, as an administrator would.
  void MakeTables(const std::vector<std::string>& names) {
    std::string sql;
    for (const std::string& name : names) {
      std::string quoted = "\"" + name + "\"";
      sql += GetParam() == Engine::PostgreSQL ? "CREATE TABLE " + std::string(kUser) + "." + quoted
                                              : "CREATE TABLE " + quoted;
      sql += "(\"ORIGINNODE\" VARCHAR(32), \"VALUE\" INTEGER);";
    }
    if (GetParam() == Engine::PostgreSQL) {
      ASSERT_TRUE(
          pg_.Psql(sql + "ALTER TABLE " + std::string(kUser) + ".\"CPU_X\" OWNER TO " + kUser));
    } else {
      ASSERT_TRUE(qtest::RunProgram({"sqlite3", dir_ + "/wh.db", sql}, "", 60))
          << "sqlite3 (package sqlite3)";
    }
  }

  JQCnxBase* Reserved() { return pool_->getCnx(); }

  // Every file under the test directory that holds text.
  std::vector<std::string> FilesHolding(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find(text) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
  }

  std::string dir_;
  std::string dsn_;
  qtest::PostgresPeer pg_;
  JQODBC db_;
  std::unique_ptr<JQCnxPool> pool_;
};

std::vector<std::string> TableNames(JQDBCBase& db) {
  std::vector<std::string> names;
  db.acquireCacheLock();
  if (db.getWhTableList() != nullptr)
    for (const auto& table : db.getWhTableList()->records()) names.push_back(table->name());
  db.releaseCacheLock();
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(OdbcPeer, CatalogLoadsWithoutSummaryAndRecycledTables) {
  MakeTables({"WORKLOAD_H", "CPU_D", "BIN$X", "CPU_X", "H", "A_HH"});
  JQCnxBase* cnx = Reserved();
  ASSERT_EQ(0u, db_.initializeDatabase(cnx));
  EXPECT_TRUE(db_.isInitialized());
  EXPECT_TRUE(TheDatabaseInitAttempted.load());
  EXPECT_STREQ(kUser, db_.getSchemaName());
  EXPECT_EQ('"', db_.rules().quote);
  EXPECT_EQ((std::vector<std::string>{"A_HH", "CPU_X", "H"}), TableNames(db_));
  db_.acquireCacheLock();
  JQWhTable* cpu = db_.getWhTableList()->queryTable("CPU_X");
  ASSERT_NE(nullptr, cpu);
  ASSERT_NE(nullptr, cpu->getColumnList());
  ASSERT_NE(nullptr, cpu->getColumnList()->queryColumn("ORIGINNODE"));
  EXPECT_EQ(32, cpu->getColumnList()->queryColumn("ORIGINNODE")->getSize());
  EXPECT_NE(nullptr, cpu->getColumnList()->queryColumn("VALUE"));
  db_.releaseCacheLock();
  EXPECT_EQ(0u, cnx->isNUll());
  db_.releaseCnx(cnx);
  EXPECT_EQ(cnx, pool_->getCnx()) << "the open connection goes back to the pool";
  EXPECT_EQ(0u, cnx->isNUll());
}

TEST_P(OdbcPeer, TypeTableOfTheDriver) {
  JQCnxBase* cnx = Reserved();
  ASSERT_EQ(0u, db_.initializeDatabase(cnx));
  const JQSQLRules& r = db_.rules();
  std::map<int, std::string> expected;
  if (GetParam() == Engine::PostgreSQL) {
    EXPECT_EQ(JQSQLEngine::PostgreSQL, r.engine);
    EXPECT_EQ(63, r.maxTableNameLength);
    expected = {{QYS_SLOT_CHAR, "char"},       {QYS_SLOT_INTEGER, "int4"},
                {QYS_SLOT_NUMERIC, "numeric"}, {QYS_SLOT_SMALLINT, "int2"},
                {QYS_SLOT_FLOAT, "float8"},    {QYS_SLOT_DOUBLE, "float8"},
                {QYS_SLOT_VARCHAR, "varchar"}, {QYS_SLOT_LONGVARCHAR, "text"},
                {QYS_SLOT_DECIMAL, "numeric"}, {QYS_SLOT_TINYINT, "int2"},
                {QYS_SLOT_NCHAR, "char"},      {QYS_SLOT_NVARCHAR, "varchar"},
                {QYS_SLOT_NTEXT, "text"}};
  } else {
    EXPECT_EQ(JQSQLEngine::SQLite, r.engine);
    EXPECT_EQ(255, r.maxTableNameLength);
    expected = {{QYS_SLOT_CHAR, "char"},       {QYS_SLOT_INTEGER, "integer"},
                {QYS_SLOT_NUMERIC, "NUMERIC"}, {QYS_SLOT_SMALLINT, "smallint"},
                {QYS_SLOT_FLOAT, "float"},     {QYS_SLOT_DOUBLE, "numeric"},
                {QYS_SLOT_VARCHAR, "varchar"}, {QYS_SLOT_LONGVARCHAR, "text"},
                {QYS_SLOT_DECIMAL, ""},        {QYS_SLOT_TINYINT, "tinyint"},
                {QYS_SLOT_NCHAR, "char"},      {QYS_SLOT_NVARCHAR, "varchar"},
                {QYS_SLOT_NTEXT, "text"}};
  }
  for (const auto& [slot, name] : expected) EXPECT_EQ(name, r.typeNames[slot]) << "slot " << slot;
  EXPECT_EQ(16, r.charLimit);
  EXPECT_EQ(r.charLimit, r.ncharLimit);
  EXPECT_EQ(r.varcharMaximum, r.nvarcharMaximum);
}

TEST_P(OdbcPeer, CreatedTableReadsBack) {
  JQCnxBase* cnx = Reserved();
  ASSERT_EQ(0u, db_.initializeDatabase(cnx));
  ColumnSchema schema(QYS_FORMAT_BINARY, "APP", "", "Quote\"Table");
  struct Spec {
    const char* name;
    int16_t ds;
    int16_t length;
    int16_t scale;
  } specs[] = {{"ORIGINNODE", 452, 32, 0}, {"WRITETIME", 452, 16, 0}, {"Value", 496, 4, 0},
               {"Short", 500, 2, 0},       {"Ratio", 496, 4, 2},      {"Real", 480, 4, 0},
               {"Big", 1000, 8, 0},        {"Wide", 1022, 100, 0},    {"Long", 452, 20000, 0},
               {"Say \"hi\"", 452, 8, 0}};
  int16_t offset = 0;
  for (const Spec& s : specs) {
    ASSERT_EQ(0u, schema.describeProperty(0, s.ds, 0, "Quote\"Table", s.name, "APP", "", s.name,
                                          s.length, s.scale, 0, offset));
    offset = static_cast<int16_t>(offset + s.length);
  }
  JQExporterBase reporter;
  ASSERT_EQ(0u, JQSQLTranslateColumns(reporter, db_.rules(), &schema, "node", nullptr));
  std::string text;
  auto table = std::make_unique<JQWhTable>(db_.getSchemaName(), schema.getOutputTableName());
  ASSERT_EQ(0u, JQSQLBuildCreateTable(reporter, db_.rules(), &schema, &text, table.get())) << text;
  ASSERT_EQ(0u, db_.execDirect(text.c_str(), cnx, JQSQLStatement::CreateTable)) << text;
  JQXCode again = db_.execDirect(text.c_str(), cnx, JQSQLStatement::CreateTable);
  EXPECT_EQ(GetParam() == Engine::PostgreSQL ? 203u : 219u, again)
      << "PostgreSQL names the existing table; SQLite's catalog is asked before the statement";
  EXPECT_EQ(219u, db_.execDirect(text.c_str(), cnx, JQSQLStatement::Other))
      << "no other statement shows it";

  auto readBack = std::make_unique<JQWhTable>(db_.getSchemaName(), "Quote\"Table");
  db_.acquireCacheLock();
  ASSERT_EQ(0u, db_.addTableToCache(cnx, std::move(readBack)));
  JQWhTable* cached = db_.getWhTableList()->queryTable("Quote\"Table");
  ASSERT_NE(nullptr, cached);
  for (const Spec& s : specs)
    EXPECT_NE(nullptr, cached->getColumnList()->queryColumn(s.name)) << s.name;
  db_.releaseCacheLock();

  std::string insert;
  ASSERT_EQ(0u, JQSQLBuildInsertAll(reporter, db_.rules(), &schema, &insert));
  void* stmt = nullptr;
  ASSERT_EQ(0u, db_.SQL_Prepare(insert.c_str(), &stmt, cnx)) << insert;
  db_.SQL_FreeStmt(stmt, cnx);
}

TEST_P(OdbcPeer, NamesAtTheDriversLimit) {
  JQCnxBase* cnx = Reserved();
  ASSERT_EQ(0u, db_.initializeDatabase(cnx));
  size_t limit = db_.rules().maxTableNameLength;
  JQExporterBase reporter;
  for (size_t length : {limit, limit + 1}) {
    std::string name(length, 'N');
    ColumnSchema schema(QYS_FORMAT_BINARY, "APP", "", name.c_str());
    ASSERT_EQ(0u,
              schema.describeProperty(0, 452, 0, name.c_str(), "C", "APP", "", "C", 8, 0, 0, 0));
    schema.columns().front()->outputName = "C";
    schema.setOutputTableName(name.c_str());
    std::string text;
    JQXCode status = JQSQLBuildCreateTable(reporter, db_.rules(), &schema, &text, nullptr);
    if (length == limit) {
      ASSERT_EQ(0u, status);
      EXPECT_EQ(0u, db_.execDirect(text.c_str(), cnx, JQSQLStatement::CreateTable)) << text;
    } else {
      EXPECT_EQ(91u, status);
      EXPECT_EQ("", text);
    }
  }
}

TEST_P(OdbcPeer, FailedAttemptsWaitForTheirTurn) {
  if (GetParam() == Engine::PostgreSQL)
    StoreParameters(dsn_, "not-the-password");
  else
    StoreParameters("QysLiteGone", kPassword);
  qtest::TraceCapture trace("ALL");
  JQCnxBase* cnx = Reserved();
  EXPECT_EQ(212u, db_.initializeDatabase(cnx));
  EXPECT_FALSE(db_.isInitialized());
  EXPECT_EQ(212u, cnx->isNUll()) << "a failed attempt closes its connection";
  EXPECT_EQ(nullptr, db_.getWhTableList());
  EXPECT_EQ(0, db_.dbState());
  EXPECT_TRUE(trace.Has("Initialization with Datasource \"" +
                        std::string(GetParam() == Engine::PostgreSQL ? dsn_ : "QysLiteGone") +
                        "\" failed. A retry will be attempted in 10 minute(s). "))
      << trace.Text();
  int attempts = trace.Count("Attempt to connect with ODBC Datasource");
  EXPECT_EQ(1, attempts);

  fakeNow += 10;
  EXPECT_EQ(303u, db_.initializeDatabase(cnx)) << "no more than 10 s after the state change";
  EXPECT_EQ(attempts, trace.Count("Attempt to connect with ODBC Datasource"))
      << "the database was not touched";
  fakeNow += 1;
  EXPECT_EQ(212u, db_.initializeDatabase(cnx));
  EXPECT_EQ(attempts + 1, trace.Count("Attempt to connect with ODBC Datasource"));
  fakeNow -= 100;
  EXPECT_EQ(212u, db_.initializeDatabase(cnx)) << "a clock moved back lets the attempt through";

  for (const char* secret : {kPassword, "not-the-password", kAdminPassword})
    EXPECT_EQ(std::string::npos, trace.Text().find(secret)) << secret;
  EXPECT_EQ(std::string::npos, trace.Text().find(std::string("User \"") + kUser))
      << "the user id is masked";
  for (const char* secret : {kPassword, "not-the-password"})
    EXPECT_EQ(std::vector<std::string>{}, FilesHolding(secret)) << secret;
}

TEST_P(OdbcPeer, RightPasswordAfterAWrongOne) {
  StoreParameters(dsn_, "not-the-password");
  JQCnxBase* cnx = Reserved();
  // SQLite files take no password: the attempt goes through whatever is stored.
  EXPECT_EQ(GetParam() == Engine::PostgreSQL ? 212u : 0u, db_.initializeDatabase(cnx));
  db_.disconnectDatasource(cnx);
  JQODBC fresh;
  TheDBCBase = &fresh;
  StoreParameters(dsn_, kPassword);
  fakeNow += 60;
  EXPECT_EQ(0u, fresh.initializeDatabase(cnx));
  EXPECT_EQ(0u, fresh.initializeDatabase(cnx)) << "an initialised object answers at once";
  fresh.disconnectDatasource(cnx);
  TheDBCBase = &db_;
}

INSTANTIATE_TEST_SUITE_P(Databases, OdbcPeer, ::testing::Values(Engine::PostgreSQL, Engine::SQLite),
                         [](const auto& info) {
                           return info.param == Engine::PostgreSQL ? "PostgreSQL" : "SQLite";
                         });

}  // namespace
