#include "qodbc/installer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "qodbc/postgres_statements.h"
#include "qtest/case_directory.h"
#include "qtest/odbc_ini.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(OdbcInstallerTest, DataSourcesAndDriversThroughTheIniFiles) {
  const std::string directory = qtest::NamedDirectory("odbc", true);
  ASSERT_EQ(qtest::WriteOdbcIni(directory, {{"Lite", "SQLite3", {"Database = /tmp/x.db"}}}), "");
  EXPECT_TRUE(qodbc::DataSourceExists("Lite"));
  EXPECT_TRUE(qodbc::DataSourceExists("LITE"));
  EXPECT_FALSE(qodbc::DataSourceExists("Warehouse"));
  EXPECT_EQ(qodbc::DataSourceValue("Lite", "Driver"), "SQLite3");
  EXPECT_EQ(qodbc::DataSourceValue("Lite", "Missing"), std::nullopt);
  EXPECT_EQ(qodbc::DataSourceValue("Warehouse", "Driver"), std::nullopt);
  const auto drivers = qodbc::InstalledDrivers();
  EXPECT_NE(std::find(drivers.begin(), drivers.end(), "PostgreSQL"), drivers.end());
  EXPECT_NE(std::find(drivers.begin(), drivers.end(), "SQLite3"), drivers.end());
  EXPECT_EQ(qodbc::DriverValue("PostgreSQL", "Driver"), qtest::kPostgresOdbcDriver);
  EXPECT_EQ(qodbc::DriverValue("Oracle 19", "Driver"), std::nullopt);

  std::string error;
  ASSERT_TRUE(qodbc::AddSystemDataSource(
      "Warehouse", "PostgreSQL",
      {{"Servername", "127.0.0.1"}, {"Port", "5433"}, {"Database", "WAREHOUS"}}, &error))
      << error;
  EXPECT_TRUE(qodbc::DataSourceExists("Warehouse"));
  EXPECT_EQ(qodbc::DataSourceValue("Warehouse", "Driver"), "PostgreSQL");
  EXPECT_EQ(qodbc::DataSourceValue("Warehouse", "Port"), "5433");
  EXPECT_NE(ReadFile(directory + "/odbc.ini").find("[Warehouse]"), std::string::npos);
  ASSERT_TRUE(qodbc::RemoveDataSource("Warehouse", &error)) << error;
  EXPECT_FALSE(qodbc::DataSourceExists("Warehouse"));
  EXPECT_TRUE(qodbc::DataSourceExists("Lite"));
}

TEST(PostgresStatementsTest, NamesQuotedPasswordMaskedInTheLoggedText) {
  std::string refused;
  const auto steps = qodbc::WarehouseDatabaseSteps("ware\"house", "it's", "pa'ss", &refused);
  ASSERT_TRUE(steps.has_value());
  ASSERT_EQ(steps->size(), 8u);
  EXPECT_EQ((*steps)[0].text, "CREATE DATABASE \"ware\"\"house\"");
  EXPECT_EQ((*steps)[0].existsState, "42P04");
  EXPECT_EQ((*steps)[1].text, "CREATE ROLE \"it's\" LOGIN PASSWORD 'pa''ss'");
  EXPECT_EQ((*steps)[1].logged, "CREATE ROLE \"it's\" LOGIN PASSWORD '******'");
  EXPECT_EQ((*steps)[1].existsState, "42710");
  EXPECT_EQ((*steps)[2].kind, qodbc::StepKind::kUseDatabase);
  EXPECT_EQ((*steps)[3].text, "GRANT CONNECT ON DATABASE \"ware\"\"house\" TO \"it's\"");
  EXPECT_EQ((*steps)[6].text, "ALTER DATABASE \"ware\"\"house\" OWNER TO \"it's\"");
  EXPECT_EQ((*steps)[7].kind, qodbc::StepKind::kNothing);

  struct Case {
    std::string database, user, password, refused;
  } cases[] = {
      {std::string(64, 'd'), "u", "p", "database name"},
      {"db", std::string("a\0b", 3), "p", "user id"},
      {"db", "", "p", "user id"},
      {"db", "u", "line\nbreak", "user password"},
  };
  for (const Case& c : cases) {
    refused.clear();
    EXPECT_FALSE(qodbc::WarehouseDatabaseSteps(c.database, c.user, c.password, &refused));
    EXPECT_EQ(refused, c.refused);
  }
  EXPECT_TRUE(qodbc::WarehouseDatabaseSteps(std::string(63, 'd'), "u", "", &refused));
}

}  // namespace
