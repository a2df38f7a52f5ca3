// The metafile generator against the scripted driver of tests/peers/odbcdriver, for
// catalogs that PostgreSQL does not give: "SYSTEM TABLE" and "SYSTEM VIEW" rows, a table
// that SQLColumns leaves empty, a system table of a type-2 driver section, and the
// browse dialogue's need-data answers. The generator runs as a program of its own with
// its dialogue from a pipe; the catalog and the connection script are files of the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "product_profile.h"
#include "qavengine/extras.h"
#include "qtest/child_process.h"
#include "qtest/odbc_ini.h"
#include "qtest/test_directory.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<int> MessageIds(const std::string& console) {
  std::vector<int> ids;
  std::regex id(R"(QAVPG(\d{3}))");
  for (std::sregex_iterator it(console.begin(), console.end(), id), end; it != end; ++it)
    ids.push_back(std::stoi((*it)[1]));
  return ids;
}

bool Has(const std::vector<int>& ids, int id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// SQL types as the catalog file gives them.
constexpr int kVarchar = 12;
constexpr int kInteger = 4;

class GeneratorDriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    extrastest::UseProductProfile("PRODUCT_CODE=vq\n");
    directory_ = new std::string(qtest::FreshDirectory("generator-driver"));
    ASSERT_FALSE(directory_->empty());
    ASSERT_EQ(qtest::WriteOdbcIni(*directory_, {{"drvplain", "Scripted", {}},
                                                {"drvoracle", "Oracle Scripted", {}},
                                                {"drvsybase", "Sybase Scripted", {}}}),
              "");
    std::ofstream inst(*directory_ + "/odbcinst.ini", std::ios::app);
    for (const char* section : {"Scripted", "Oracle Scripted", "Sybase Scripted"})
      inst << "\n[" << section << "]\nDriver = " << ODBC_TEST_DRIVER << "\nDontDLClose = 1\n";
  }
  static void TearDownTestSuite() {
    std::error_code error;
    std::filesystem::remove_all(*directory_, error);
    delete directory_;
    directory_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(directory_, nullptr);
    meta_ = qtest::FreshDirectory("generator-driver-meta");
    ASSERT_FALSE(meta_.empty());
  }

  // The catalog the driver lists, one tab-separated entry a line.
  void Catalog(const std::vector<std::vector<std::string>>& entries) {
    std::ofstream out(*directory_ + "/catalog");
    for (const auto& entry : entries) {
      for (size_t i = 0; i < entry.size(); ++i) out << (i > 0 ? "\t" : "") << entry[i];
      out << "\n";
    }
  }
  // The driver's answers to the connection calls.
  void Script(const std::vector<std::string>& lines) {
    std::ofstream out(*directory_ + "/script");
    for (const std::string& line : lines) out << line << "\n";
  }

  int Generate(const std::string& parameter, const std::string& answers, std::string* console) {
    std::string program =
        std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/metafile_generate";
    std::optional<std::string> output = qtest::RunProgram(
        {"env", "QAVP_META_PATH=" + meta_, "QUENDAL_ODBC_TEST_CATALOG=" + *directory_ + "/catalog",
         "QUENDAL_ODBC_TEST_SCRIPT=" + *directory_ + "/script", program, parameter},
        answers, 120);
    if (!output) {
      ADD_FAILURE() << "the generator did not run";
      return -99;
    }
    *console = *output;
    size_t at = output->rfind("RESULT=");
    return at == std::string::npos ? -99 : std::stoi(output->substr(at + 7));
  }
  std::vector<std::string> Golden(const std::string& name) {
    return Lines(Read(std::string(GENERATOR_TESTS) + "/golden/" + name));
  }

  static std::string* directory_;
  std::string meta_;
};
std::string* GeneratorDriverTest::directory_ = nullptr;

// Under a type-2 driver section a system table is described by a select of it, even
// when SQLColumns has rows for it, and is not checked for indexes; a system view is
// described by its columns. User tables are not asked for; the metafile validates.
TEST_F(GeneratorDriverTest, SystemTablesAndViewsOfATypeTwoDriver) {
  Catalog({{"table", "SYS", "SYS_USERS", "SYSTEM TABLE"},
           {"table", "SYS", "SYS_SESSIONS", "SYSTEM VIEW"},
           {"table", "APP", "ORDERS", "TABLE"},
           {"column", "SYS_USERS", "NOT_DESCRIBED", std::to_string(kInteger), "10"},
           {"describe", "SYS_USERS", "USER_NAME", std::to_string(kVarchar), "30"},
           {"describe", "SYS_USERS", "USER_ID", std::to_string(kInteger), "10"},
           {"index", "SYS_USERS", "USER_ID"},
           {"column", "SYS_SESSIONS", "SESSION_ID", std::to_string(kInteger), "10"},
           {"column", "ORDERS", "ORDER_ID", std::to_string(kInteger), "10"}});
  Script({});
  std::string console;
  ASSERT_EQ(Generate("drvoracle USER=scott", "2, 3\nN\nN\n", &console), 0) << console;
  EXPECT_EQ(Lines(Read(meta_ + "/drvoracle.mdl")), Golden("drvoracle.mdl")) << console;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(QAVP_ValidateMetaFile((meta_ + "/drvoracle.mdl").c_str()), 0) << "it compiles";
  std::string validation = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(Read(meta_ + "/drvoracle.rpt").find("SYS_USERS"), std::string::npos) << validation;
  std::vector<int> ids = MessageIds(console);
  for (int id : {32, 33, 39, 40, 10, 0}) EXPECT_TRUE(Has(ids, id)) << id << "\n" << console;
  EXPECT_FALSE(Has(ids, 31));
}

// Under any other driver section the same system table is listed by SQLColumns and
// checked for indexes like a user table.
TEST_F(GeneratorDriverTest, ASystemTableOfAnotherDriverIsListedAndIndexed) {
  Catalog({{"table", "SYS", "SYS_USERS", "SYSTEM TABLE"},
           {"column", "SYS_USERS", "USER_ID", std::to_string(kInteger), "10"},
           {"describe", "SYS_USERS", "NOT_LISTED", std::to_string(kInteger), "10"},
           {"index", "SYS_USERS", "USER_ID"}});
  Script({});
  std::string console;
  ASSERT_EQ(Generate("drvplain USER=scott", "2\nN\n", &console), 0) << console;
  std::vector<std::string> lines = Lines(Read(meta_ + "/drvplain.mdl"));
  ASSERT_EQ(lines.size(), 6u) << console;
  EXPECT_EQ(lines[1], "//NAME SYS_USERS K 300  @System table");
  EXPECT_EQ(lines[5], "USER_ID  N  12  KEY ATOMIC");
}

// A table that SQLColumns leaves empty is described by a select of it, and left out (15)
// when the select has no columns either; an indexed table is keyed.
TEST_F(GeneratorDriverTest, ATableWithoutCatalogColumnsIsDescribedBySelect) {
  Catalog({{"table", "APP", "T_COLUMNS", "TABLE"},
           {"table", "APP", "T_DESCRIBED", "TABLE"},
           {"table", "APP", "T_EMPTY", "TABLE"},
           {"column", "T_COLUMNS", "ID", std::to_string(kInteger), "10"},
           {"column", "T_COLUMNS", "LABEL", std::to_string(kVarchar), "10"},
           {"index", "T_COLUMNS", "ID"},
           {"describe", "T_DESCRIBED", "CODE", std::to_string(kVarchar), "10"},
           {"describe", "T_DESCRIBED", "AMOUNT", std::to_string(kInteger), "10"}});
  Script({});
  std::string console;
  ASSERT_EQ(Generate("drvplain USER=scott", "1\nY\nT_\n", &console), 0) << console;
  EXPECT_EQ(Lines(Read(meta_ + "/drvplain.mdl")), Golden("drvplain.mdl")) << console;
  std::vector<int> ids = MessageIds(console);
  EXPECT_TRUE(Has(ids, 15)) << console;
  EXPECT_NE(console.find("T_EMPTY"), std::string::npos) << "message 15 names it";
}

// A type-3 driver section asks for a database and connects through the browse dialogue:
// need-data answers that ask the same again end it with 55 or 54; answered, the metafile
// names the database.
TEST_F(GeneratorDriverTest, NeedDataAnswersOfTheBrowseDialogue) {
  const std::string ask = "browse 99 SERVER:Server={A,B};UID:Login ID=?;PWD:Password=?";
  const std::string askDatabase = "browse 99 DATABASE:Database={Sales,HR}";
  Catalog({{"table", "dbo", "ACCOUNTS", "TABLE"},
           {"column", "ACCOUNTS", "ID", std::to_string(kInteger), "10"}});
  struct Case {
    const char* what;
    std::vector<std::string> script;
    int result;
    std::vector<int> messages;
    std::vector<int> absent;
  } cases[] = {
      {"the logon asked again", {ask, ask}, -1, {48, 49, 52, 55, 6}, {10}},
      {"the database asked again", {ask, askDatabase, askDatabase}, -1, {54, 6}, {55, 10}},
      {"connected", {ask, askDatabase, "browse 0 ok"}, 0, {52, 10, 0}, {54, 55, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script(c.script);
    std::filesystem::remove(meta_ + "/drvsybase.mdl");
    std::string console;
    EXPECT_EQ(Generate("drvsybase USER=bob", "1\nY\nPayroll\nN\nN\n", &console), c.result)
        << console;
    std::vector<int> ids = MessageIds(console);
    for (int id : c.messages) EXPECT_TRUE(Has(ids, id)) << id << "\n" << console;
    for (int id : c.absent) EXPECT_FALSE(Has(ids, id)) << id << "\n" << console;
    if (c.result == 0)
      EXPECT_EQ(Lines(Read(meta_ + "/drvsybase.mdl")), Golden("drvsybase.mdl")) << console;
  }
}

}  // namespace
