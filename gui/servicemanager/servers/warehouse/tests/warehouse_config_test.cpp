// The configuration object without a database server: its log, the driver and data
// source checks against unixODBC's ini files, the kinds that only check, and diagnostics.
#include "svcwarehouse/warehouse_config.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "qtest/case_directory.h"
#include "qtest/odbc_ini.h"
#include "warehouse_log_reader.h"

namespace {

using svcwarehouse::CWarehouseConfig;
using svcwarehouse_test::InOrder;
using svcwarehouse_test::LogLines;
using svcwarehouse_test::ReadFile;

class WarehouseConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    odbc_ = qtest::NamedDirectory("odbc", true);
    logs_ = qtest::NamedDirectory("logs", true);
    ASSERT_EQ(
        qtest::WriteOdbcIni(
            odbc_, {{"Lite", "SQLite3", {"Database = " + odbc_ + "/w.db"}},
                    {"PgSource", "PostgreSQL", {"Servername = 127.0.0.1"}},
                    {"OraSource", "Oracle 19c", {"ServerName =  orahost  ", "UserID = scott"}}}),
        "");
    std::ofstream(odbc_ + "/odbcinst.ini", std::ios::app)
        << "\n[Oracle 19c]\nDriver = /usr/lib/oracle/libsqora.so\n\n[Oracle Bare]\nSetup = x\n";
  }

  std::vector<std::string> Log() const {
    return LogLines(ReadFile(logs_ + "/Warehouse_Configuration.log"));
  }

  void ExpectInOrder(const std::vector<std::string>& wanted) const {
    std::string missing;
    EXPECT_TRUE(InOrder(Log(), wanted, &missing)) << "missing or out of order: " << missing;
  }

  std::string odbc_;
  std::string logs_;
};

TEST_F(WarehouseConfigTest, TheLogIsNewOwnerOnlyWithItsHeaderAndCrLf) {
  {
    CWarehouseConfig first(logs_);
    EXPECT_TRUE(first.WriteLog("from the first run\n"));
  }
  CWarehouseConfig second(logs_);
  EXPECT_EQ(second.GetLogPath(), logs_ + "/Warehouse_Configuration.log");
  second.WriteLog("one\ntwo\n");
  const std::string log = ReadFile(second.GetLogPath());
  EXPECT_EQ(log.find("from the first run"), std::string::npos);
  EXPECT_TRUE(
      std::regex_search(log, std::regex("^[A-Z][a-z]+day, [A-Z][a-z]{2} [0-9]{2}, [0-9]{4}  at "
                                        "[0-9]{2}:[0-9]{2}:[0-9]{2}\r\n\r\none\r\ntwo\r\n$")))
      << log;
  struct stat info {};
  ASSERT_EQ(::stat(second.GetLogPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  second.CloseLog();
  EXPECT_FALSE(second.WriteLog("after closing\n"));

  std::string reported;
  CWarehouseConfig nowhere(logs_ + "/missing",
                           [&](const std::string& path, int) { reported = path; });
  EXPECT_EQ(reported, logs_ + "/missing/Warehouse_Configuration.log");
  EXPECT_FALSE(nowhere.WriteLog("lost\n"));
}

TEST_F(WarehouseConfigTest, DriverChecksByKind) {
  CWarehouseConfig config(logs_);
  EXPECT_TRUE(config.CheckOdbcDriver(svcwarehouse::kSqlServer));
  EXPECT_TRUE(config.CheckOdbcDriver(svcwarehouse::kOracle));
  EXPECT_FALSE(config.CheckOdbcDriver(svcwarehouse::kQuarbase));
  EXPECT_FALSE(config.CheckOdbcDriver(4));
  ExpectInOrder({"Performing registry lookup for: ODBCINST.INI\\PostgreSQL",
                 "ODBC registry lookup successful",
                 std::string("Found ODBC driver: ") + qtest::kPostgresOdbcDriver,
                 "Verifying Registry key ODBCINST.INI\\Oracle 19c",
                 "Performing registry lookup for: ODBCINST.INI\\Oracle 19c",
                 "ODBC registry lookup successful",
                 "Found ODBC driver: /usr/lib/oracle/libsqora.so",
                 "Performing registry lookup for: ODBCINST.INI\\Helmora Quarbase ODBC DRIVER",
                 "ERROR: Helmora Quarbase ODBC not found in registry.",
                 "Please make sure Quarbase is installed on this machine.", "",
                 "Warehouse configuration process terminated."});
}

TEST_F(WarehouseConfigTest, TheTypeCheckRefusesOnlyAnotherNamedKindsDataSource) {
  CWarehouseConfig config(logs_);
  struct Case {
    int kind;
    const char* dataSource;
    bool accepted;
  } cases[] = {
      {4, "Lite", true},      {1, "Lite", true},       {2, "Lite", true},
      {2, "PgSource", true},  {4, "PgSource", false},  {3, "PgSource", false},
      {3, "OraSource", true}, {2, "OraSource", false}, {4, "Missing", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(config.CheckDataSourceType(c.kind, c.dataSource), c.accepted)
        << c.kind << " " << c.dataSource;
  ExpectInOrder({"Verifying correct database type for existing Warehouse data source [Lite]",
                 "Performing registry lookup for [ODBC.INI\\ODBC Data Sources]",
                 "ODBC registry lookup successful",
                 "ODBC data source [Lite] has been configured with database type [SQLite3]",
                 "Unable to locate ODBC registry information for data source [Missing]"});
  EXPECT_TRUE(config.DataSourceExists("Lite"));
  EXPECT_FALSE(config.DataSourceExists("Missing"));
}

TEST_F(WarehouseConfigTest, KindsThatOnlyCheckTheirDataSource) {
  struct Case {
    int kind;
    const char* dataSource;
    bool result;
    std::vector<std::string> lines;
  } cases[] = {
      {4,
       "Lite",
       true,
       {"Attempting to locate data source [Lite]", "Warehouse data source [Lite] already exists"}},
      {4,
       "Absent",
       false,
       {"Warehouse data source [Absent] does not exist.",
        "Please use the Windows ODBC Data Sources dialog to configure the Warehouse data source.",
        "", "Warehouse configuration process terminated."}},
      {4,
       "PgSource",
       false,
       {"Warehouse data source [PgSource] is already defined to use a different database type.  "
        "The database type cannot be reconfigured.",
        "", "Warehouse configuration process terminated."}},
      {3,
       "OraSource",
       true,
       {"Warehouse data source [OraSource] is associated with server [orahost]",
        "Warehouse data source [OraSource] was last accessed by user [scott]"}},
      {3,
       "Lite",
       true,
       {"Could not locate server name associated with Warehouse data source [Lite]"}},
      {3,
       "Absent",
       false,
       {"Please use the Windows ODBC Data Sources dialog to configure the Oracle warehouse data "
        "source.",
        "", "Warehouse configuration process terminated."}},
      {5,
       "Lite",
       false,
       {"Received request to configure unknown database type [5]", "",
        "Warehouse configuration process terminated."}},
  };
  for (const Case& c : cases) {
    CWarehouseConfig config(logs_);
    EXPECT_EQ(config.ConfigureDatabase(c.kind, c.dataSource, "db", "admin", "adminpw", "user",
                                       "userpw", true),
              c.result)
        << c.kind << " " << c.dataSource;
    ExpectInOrder(c.lines);
  }
}

TEST_F(WarehouseConfigTest, SuccessWithInfoIsLoggedAndCountsAsSuccess) {
  CWarehouseConfig config(logs_);
  SQLHENV environment = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)));
  SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection)));
  ASSERT_TRUE(
      SQL_SUCCEEDED(SQLConnect(connection, (SQLCHAR*)"Lite", SQL_NTS, nullptr, 0, nullptr, 0)));
  SQLHSTMT statement = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(statement, (SQLCHAR*)"SELECT 'warehouse'", SQL_NTS)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement)));
  char text[3] = {};
  SQLLEN length = 0;
  // Too small a buffer: the text is cut, with the warning 01004.
  const SQLRETURN rc = SQLGetData(statement, 1, SQL_C_CHAR, text, sizeof text, &length);
  ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_TRUE(config.CheckOdbcResult("SQLGetData", rc, SQL_HANDLE_STMT, statement));
  EXPECT_EQ(config.lastSqlState(), "01004");
  EXPECT_FALSE(config.CheckOdbcResult("SQLGetData", SQL_ERROR, SQL_HANDLE_STMT, nullptr));
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  SQLDisconnect(connection);
  SQLFreeHandle(SQL_HANDLE_DBC, connection);
  SQLFreeHandle(SQL_HANDLE_ENV, environment);
  const auto lines = Log();
  bool found = false;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    found = found || (lines[i] == "SQL error message: SQLGetData rc=1: SQL_SUCCESS_WITH_INFO" &&
                      lines[i + 1].rfind("SQLSTATE: 01004, ERR: ", 0) == 0);
  EXPECT_TRUE(found) << ReadFile(config.GetLogPath());
}

TEST(SystemErrorTextTest, AccountCodesOursOthersTheSystems) {
  EXPECT_EQ(CWarehouseConfig::GetSystemErrorText(2221), "The user name could not be found.\n");
  EXPECT_EQ(CWarehouseConfig::GetSystemErrorText(2220), "The group name could not be found.\n");
  EXPECT_EQ(CWarehouseConfig::GetSystemErrorText(1378),
            "The specified account name is already a member of the group.\n");
  EXPECT_EQ(CWarehouseConfig::GetSystemErrorText(EIO), "Input/output error\n");
}

}  // namespace
