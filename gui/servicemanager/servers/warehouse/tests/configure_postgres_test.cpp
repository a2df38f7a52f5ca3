// Kind 2 against a private PostgreSQL through unixODBC: the data source made by the code
// under test, the database, the role owning it and its rights.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "qodbc/installer.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "svcwarehouse/warehouse_config.h"
#include "warehouse_log_reader.h"

namespace {

using svcwarehouse::CWarehouseConfig;
using svcwarehouse_test::InOrder;
using svcwarehouse_test::LogLines;
using svcwarehouse_test::ReadFile;

constexpr const char* kAdmin = "whadmin";
constexpr const char* kAdminPassword = "Adm1n-Secret-7731";
constexpr const char* kUserPassword = "Us3r-Secret-4410";

class ConfigurePostgresTest : public testing::Test {
 protected:
  void SetUp() override {
    odbc_ = qtest::NamedDirectory("odbc", true);
    logs_ = qtest::NamedDirectory("logs", true);
    // The server's socket path must stay short: a directory of its own under /tmp.
    char pg[] = "/tmp/svcwh.XXXXXX";
    ASSERT_NE(::mkdtemp(pg), nullptr);
    pgDirectory_ = pg;
    const std::string why = postgres_.Start(pgDirectory_, kAdmin, kAdminPassword);
    ASSERT_EQ(why, "");
    ASSERT_EQ(qtest::WriteOdbcIni(odbc_, {}), "");
    const std::string server = "127.0.0.1:" + std::to_string(postgres_.port());
    setenv("SVCPANEL_PG_SERVER", server.c_str(), 1);
  }

  bool Configure(CWarehouseConfig& config, const std::string& dataSource,
                 const std::string& database, const std::string& user,
                 const std::string& password = kUserPassword) {
    return config.ConfigureDatabase(svcwarehouse::kSqlServer, dataSource, database, kAdmin,
                                    kAdminPassword, user, password, true);
  }

  void TearDown() override {
    postgres_.Stop();
    std::error_code error;
    if (!pgDirectory_.empty()) std::filesystem::remove_all(pgDirectory_, error);
  }

  std::vector<std::string> Log() const {
    return LogLines(ReadFile(logs_ + "/Warehouse_Configuration.log"));
  }

  void ExpectInOrder(const std::vector<std::string>& wanted) const {
    std::string missing;
    EXPECT_TRUE(InOrder(Log(), wanted, &missing))
        << "missing or out of order: " << missing << "\n"
        << ReadFile(logs_ + "/Warehouse_Configuration.log");
  }

  // Neither password in any file the run wrote.
  void ExpectNoPasswordWritten() const {
    for (const char* secret : {kAdminPassword, kUserPassword})
      for (const std::string& directory : {odbc_, logs_})
        EXPECT_EQ(svcwarehouse_test::FilesHolding(directory, secret), std::vector<std::string>{})
            << secret;
  }

  std::string Psql(const std::string& sql) {
    auto out = postgres_.Psql(sql);
    EXPECT_TRUE(out.has_value()) << sql;
    return out.value_or("");
  }

  std::string odbc_;
  std::string logs_;
  std::string pgDirectory_;
  qtest::PostgresPeer postgres_;
};

TEST_F(ConfigurePostgresTest, WithoutADataSourceItMakesDataSourceDatabaseAndOwningRole) {
  CWarehouseConfig config(logs_);
  ASSERT_TRUE(Configure(config, "Warehouse", "WAREHOUS", "itmuser"));
  config.CloseLog();
  const std::string port = std::to_string(postgres_.port());
  ExpectInOrder({
      "Attempting to locate data source [Warehouse]",
      "Warehouse data source [Warehouse] does not exist.",
      "Connecting to MSSQL server: 127.0.0.1:" + port,
      "Attempting to create datasource: DSN=Warehouse",
      "Datasource [Warehouse] successfully created",
      "Issuing the following SQL statement to MSSQL: [CREATE DATABASE \"WAREHOUS\"]",
      "Issuing the following SQL statement to MSSQL: [CREATE ROLE \"itmuser\" LOGIN PASSWORD "
      "'******']",
      "Issuing the following SQL statement to MSSQL: [GRANT CONNECT ON DATABASE \"WAREHOUS\" TO "
      "\"itmuser\"]",
      "Issuing the following SQL statement to MSSQL: [GRANT USAGE ON SCHEMA public TO "
      "\"itmuser\"]",
      "Issuing the following SQL statement to MSSQL: [GRANT CREATE ON SCHEMA public TO "
      "\"itmuser\"]",
      "Issuing the following SQL statement to MSSQL: [ALTER DATABASE \"WAREHOUS\" OWNER TO "
      "\"itmuser\"]",
      "Datasource connection successful for userid: itmuser",
  });

  const auto listed = qtest::RunProgram({"odbcinst", "-q", "-s"}, "", 30);
  ASSERT_TRUE(listed.has_value()) << "odbcinst (package odbcinst) is missing or failed";
  EXPECT_NE(listed->find("[Warehouse]"), std::string::npos) << *listed;
  EXPECT_EQ(qodbc::DataSourceValue("Warehouse", "Port"), port);
  EXPECT_EQ(Psql("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = 'WAREHOUS'"),
            "itmuser\n");
  // The role connects through the data source and creates a table.
  const auto isql = qtest::RunProgram({"isql", "-b", "Warehouse", "itmuser", kUserPassword},
                                      "CREATE TABLE levels (id integer)\n", 60);
  ASSERT_TRUE(isql.has_value()) << "isql (package unixodbc) is missing or failed";
  EXPECT_EQ(Psql("SELECT tableowner FROM pg_tables WHERE tablename = 'levels'"), "");
  auto owner =
      postgres_.Psql("SELECT tableowner FROM pg_tables WHERE tablename = 'levels'", "WAREHOUS");
  EXPECT_EQ(owner.value_or(""), "itmuser\n");
  ExpectNoPasswordWritten();
}

TEST_F(ConfigurePostgresTest, ASecondRunMeetsWhatExistsARefusedStatementWarns) {
  CWarehouseConfig config(logs_);
  ASSERT_TRUE(Configure(config, "Warehouse", "WAREHOUS", "itmuser"));
  std::string error;
  ASSERT_TRUE(qodbc::RemoveDataSource("Warehouse", &error)) << error;
  // The same object again: its connection is made anew.
  ASSERT_TRUE(Configure(config, "Warehouse", "WAREHOUS", "itmuser"));
  const std::string log = ReadFile(config.GetLogPath());
  EXPECT_NE(log.find("SQLSTATE: 42P04"), std::string::npos) << log;
  EXPECT_NE(log.find("SQLSTATE: 42710"), std::string::npos) << log;
  EXPECT_EQ(log.find("Warning:"), std::string::npos) << log;

  // Roles beginning with pg_ are the server's own: the role statement is refused.
  CWarehouseConfig refused(logs_);
  EXPECT_TRUE(Configure(refused, "Second", "SECOND", "pg_warehouse"));
  ExpectInOrder({"Datasource [Second] successfully created",
                 "Warning: Data source connection failed for userid: pg_warehouse"});

  // An existing data source creates nothing, even what does not exist.
  CWarehouseConfig existing(logs_);
  EXPECT_TRUE(Configure(existing, "Warehouse", "OTHERDB", "otheruser"));
  ExpectInOrder({"Warehouse data source [Warehouse] already exists",
                 "Warehouse data source [Warehouse] is associated with server [127.0.0.1]"});
  EXPECT_EQ(Psql("SELECT count(*) FROM pg_database WHERE datname = 'OTHERDB'"), "0\n");
  EXPECT_EQ(Psql("SELECT count(*) FROM pg_roles WHERE rolname = 'otheruser'"), "0\n");
  ExpectNoPasswordWritten();
}

TEST_F(ConfigurePostgresTest, NamesWithQuotesBracketsAndSeparatorsMakeExactlyThoseNames) {
  const std::string database = "ware\"house]; DROP DATABASE postgres; --";
  const std::string user = "o'ne\"; DROP ROLE whadmin; [x]";
  CWarehouseConfig config(logs_);
  ASSERT_TRUE(Configure(config, "Odd", database, user, "pa'ss\"; --"));
  EXPECT_EQ(ReadFile(config.GetLogPath()).find("Warning:"), std::string::npos)
      << ReadFile(config.GetLogPath());
  EXPECT_EQ(Psql("SELECT datname FROM pg_database WHERE NOT datistemplate AND datname <> "
                 "'postgres' ORDER BY 1"),
            database + "\n");
  EXPECT_EQ(Psql("SELECT rolname FROM pg_roles WHERE rolname NOT LIKE 'pg\\_%' AND rolname <> "
                 "'whadmin' ORDER BY 1"),
            user + "\n");

  // A name too long for the server is refused whole, never cut.
  CWarehouseConfig tooLong(logs_);
  EXPECT_FALSE(Configure(tooLong, "Long", std::string(64, 'd'), "someone"));
  ExpectInOrder({"ERROR: The database name cannot be used in an SQL statement.", "",
                 "Warehouse configuration process terminated."});
  EXPECT_FALSE(qodbc::DataSourceExists("Long"));
}

}  // namespace
