// The metafile generator against a private PostgreSQL server through psqlodbc and a SQLite
// file: the generator runs as a program of its own with its dialogue from a pipe; the
// metafile it writes equals a golden file, compiles, validates into a golden report, and
// its statements read their tables through the provider.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "odbc_fixture.h"
#include "product_profile.h"
#include "qavengine/extras.h"
#include "qbscore/cry.h"
#include "qtest/child_process.h"

namespace qavengine::odbc::testing {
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

// The generation messages of a console text, "QAVPGnnn" and the insert-bearing rest.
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

class GeneratorPeerTest : public OdbcPeerTest {
 protected:
  static void SetUpTestSuite() {
    // The generator's engine start reads its product profile.
    extrastest::UseProductProfile("PRODUCT_CODE=vq\n");
    OdbcPeers& peers = OdbcPeers::Get();
    if (!peers.failure().empty()) return;
    auto& pg = peers.postgres();
    // A data source whose varchar columns up to 400 characters stay varchar, and one of a
    // driver section named for a type-4 driver.
    std::string server = "Servername = 127.0.0.1\nPort = " + std::to_string(pg.port()) +
                         "\nDatabase = postgres\nSSLMode = disable\n";
    std::ofstream(peers.directory() + "/odbcinst.ini", std::ios::app)
        << "\n[Quarbase on PostgreSQL]\nDriver = " << qtest::kPostgresOdbcDriver
        << "\nDontDLClose = 1\n";
    std::ofstream(peers.directory() + "/odbc.ini", std::ios::app)
        << "\n[pgwide]\nDriver = PostgreSQL\n"
        << server << "MaxVarcharSize = 400\n"
        << "\n[pgquar]\nDriver = Quarbase on PostgreSQL\n"
        << server;
    setup_ = pg.Psql(
        "CREATE TABLE abc_one (id integer PRIMARY KEY, label varchar(10), note varchar(300));"
        "CREATE TABLE abc_two (n integer);"
        "CREATE TABLE other_t (x integer);"
        "CREATE TABLE b (y integer); INSERT INTO b VALUES (7);"
        "CREATE TABLE \"a\"\"; DROP TABLE b; --\" (v integer); "
        "INSERT INTO \"a\"\"; DROP TABLE b; --\" VALUES (42);"
        "COMMENT ON TABLE abc_two IS 'Second table';"
        "CREATE VIEW abc_view AS SELECT id FROM abc_one;"
        "CREATE TABLE many_empty ();"
        "DO $$ BEGIN FOR i IN 1..65 LOOP "
        "EXECUTE format('CREATE TABLE many_%s (c integer)', lpad(i::text, 2, '0')); "
        "END LOOP; END $$;");
  }
  void SetUp() override {
    OdbcPeerTest::SetUp();
    ASSERT_NE(anchor_, nullptr);
    ASSERT_TRUE(setup_.has_value()) << "the tables could not be made";
    meta_ = qtest::FreshDirectory("generator_meta");
    ASSERT_FALSE(meta_.empty());
    unsigned char key[] = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(CRY_SetKey("AES256", key, 32), 0);
  }
  void TearDown() override {
    // Nothing the generator wrote holds the password in clear.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(meta_, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (error || !it->is_regular_file()) continue;
      EXPECT_EQ(Read(it->path().string()).find(kPassword), std::string::npos) << it->path();
    }
    if (anchor_ != nullptr) OdbcPeerTest::TearDown();
  }
  // Runs the generator; its console output and result.
  int Generate(const std::string& parameter, const std::string& answers, std::string* console,
               std::vector<std::string> environment = {}) {
    std::string program =
        std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/metafile_generate";
    environment.push_back("QAVP_META_PATH=" + meta_);
    std::vector<std::string> command = {"env"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(program);
    command.push_back(parameter);
    std::optional<std::string> output = qtest::RunProgram(command, answers, 120);
    if (!output) {
      ADD_FAILURE() << "the generator did not run";
      return -99;
    }
    *console = *output;
    size_t at = output->rfind("RESULT=");
    return at == std::string::npos ? -99 : std::stoi(output->substr(at + 7));
  }
  static std::optional<std::string> setup_;
  std::string meta_;
};
std::optional<std::string> GeneratorPeerTest::setup_;

std::string Password() { return std::string(kUser) + " PSWD=" + kPassword; }

// The pattern ABC* keeps the abc tables (user tables only); the metafile equals the golden
// file with its cipher tag in place, is owner-only, compiles, and validates into the
// golden report.
TEST_F(GeneratorPeerTest, PostgresTablesGiveTheGoldenMetafile) {
  std::string console;
  ASSERT_EQ(Generate("pgwide USER=" + Password(), "1\nY\nABC*\n", &console), 0) << console;
  std::string path = meta_ + "/pgwide.mdl";
  std::string text = Read(path);
  std::smatch tag;
  ASSERT_TRUE(std::regex_search(text, tag, std::regex(R"(pswd=(\{[^ \n]*))"))) << text;
  std::string generic = std::regex_replace(text, std::regex(R"(pswd=\{[^ \n]*)"), "pswd={TAG}");
  EXPECT_EQ(Lines(generic), Lines(Read(std::string(GENERATOR_TESTS) + "/golden/pgwide.mdl")));
  EXPECT_EQ(text.find(kPassword), std::string::npos) << "the password is a cipher tag";
  EXPECT_EQ(console.find(kPassword), std::string::npos) << "the echo masks it";
  EXPECT_EQ(console.find(tag[1].str()), std::string::npos) << "the echo masks the tag too";
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  std::vector<int> ids = MessageIds(console);
  for (int id : {31, 3, 5, 38, 41, 44, 10, 0}) EXPECT_TRUE(Has(ids, id)) << id << "\n" << console;
  EXPECT_NE(console.find("0001 -> //APPL pgwide"), std::string::npos) << console;

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(QAVP_ValidateMetaFile(path.c_str()), 0);
  std::string validation = ::testing::internal::GetCapturedStdout();
  std::string report = Read(meta_ + "/pgwide.rpt");
  std::string key = meta_;
  for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (size_t at = report.find(key); at != std::string::npos; at = report.find(key))
    report.replace(at, key.size(), "$DIR");
  EXPECT_EQ(Lines(report), Lines(Read(std::string(GENERATOR_TESTS) + "/golden/pgwide.rpt")))
      << validation;
}

// A table whose name would end the statement is written quoted; the statement the
// provider runs from the metafile reads it, and table b is still there.
TEST_F(GeneratorPeerTest, AHostileTableNameStaysAName) {
  std::string console;
  ASSERT_EQ(Generate("pg USER=" + Password(), "1\nY\na\"\n", &console), 0) << console;
  std::vector<std::string> lines = Lines(Read(meta_ + "/pg.mdl"));
  ASSERT_GE(lines.size(), 6u) << console;
  EXPECT_EQ(lines[3], "//SQL Select * from \"public\".\"a\"\"; DROP TABLE b; --\"");
  std::vector<std::string> attributes(lines.begin() + 5, lines.end());
  SourceEntry* source = Compile(lines[1], lines[2], lines[3], attributes);
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(Connect(source), 0) << source->ODBCmonitorEntry->lastSQLmessage;
  EXPECT_EQ(Collect(source, 10), 100);
  std::vector<Row> rows = RowSink::Instance().Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{"v=42"}));
  EXPECT_EQ(peers().postgres().Psql("SELECT y FROM b"), "7\n") << "table b is still there";
}

// The dialogue's cases: each with its parameter, answers, result and messages.
TEST_F(GeneratorPeerTest, DialogueCases) {
  struct Case {
    const char* name;
    std::string parameter;
    std::string answers;
    int result;
    std::vector<int> messages;
    std::vector<int> absent;
  } cases[] = {
      {"Q cancels", "pg", "Q\n", -1, {30}, {3}},
      {"letters select nothing", "pg", "abc\n", -1, {34}, {3}},
      {"an unknown type", "pg", "7\n", -1, {35, 34}, {3}},
      {"a password without a user", "pg PSWD=" + std::string(kPassword), "1\nN\n", -1, {37, 6}, {}},
      {"no such data source", "nowhere", "1\n", -1, {2}, {20}},
      {"no data source", "USER=x", "", -1, {36}, {}},
      {"a wrong password",
       "pg USER=" + std::string(kUser) + " PSWD=wrong",
       "1\nN\n",
       -1,
       {6, 57},
       {10}},
      // A type-3 driver section asks for a database and a server; psqlodbc has no browse
      // dialogue, so the logon with a database fails.
      {"a database through the browse dialogue",
       "pgsybase USER=" + Password(),
       "1\nY\npostgres\nY\n127.0.0.1\n",
       -1,
       {48, 49, 50, 51, 52, 6},
       {10}},
      {"no database named",
       "pgsybase USER=" + Password(),
       "1\nN\nY\nabc_two\n",
       0,
       {48, 38, 0},
       {49, 52}},
      {"no matching tables", "pg USER=" + Password(), "1\nY\nzzz\n", -1, {47}, {10}},
  };
  for (const Case& c : cases) {
    std::string console;
    EXPECT_EQ(Generate(c.parameter, c.answers, &console), c.result) << c.name << "\n" << console;
    std::vector<int> ids = MessageIds(console);
    for (int id : c.messages) EXPECT_TRUE(Has(ids, id)) << c.name << ": " << id << "\n" << console;
    for (int id : c.absent) EXPECT_FALSE(Has(ids, id)) << c.name << ": " << id;
    EXPECT_EQ(console.find(kPassword), std::string::npos) << c.name;
  }
}

// A declined replacement keeps the old metafile and gives -1; an accepted one writes it.
TEST_F(GeneratorPeerTest, AnExistingMetafileIsReplacedOnlyWhenAccepted) {
  std::string path = meta_ + "/pg.mdl";
  std::ofstream(path) << "old\n";
  std::string console;
  EXPECT_EQ(Generate("pg USER=" + Password(), "1\nY\nabc_t\nN\n", &console), -1) << console;
  EXPECT_TRUE(Has(MessageIds(console), 11));
  EXPECT_TRUE(Has(MessageIds(console), 12));
  EXPECT_EQ(Read(path), "old\n");
  EXPECT_EQ(Generate("pg USER=" + Password(), "1\nY\nabc_t\nY\n", &console), 0) << console;
  EXPECT_NE(Read(path).find("//NAME abc_two S 300"), std::string::npos);
}

// Under a type-4 driver an integer is a counter, and a table name with lower-case letters
// is quoted; the statement still reads its table.
TEST_F(GeneratorPeerTest, ATypeFourDriverSection) {
  std::string console;
  ASSERT_EQ(Generate("pgquar USER=" + Password(), "1\nY\nabc_two\n", &console), 0) << console;
  std::vector<std::string> lines = Lines(Read(meta_ + "/pgquar.mdl"));
  ASSERT_EQ(lines.size(), 6u) << console;
  EXPECT_EQ(lines[3], "//SQL Select * from public.\"abc_two\"");
  EXPECT_EQ(lines[5], "n  C  999999");
  EXPECT_EQ(peers().postgres().Psql("Select * from public.\"abc_two\""), "") << "it reads";
}

// 66 tables of one beginning: the one without columns is left out (15), the 65 others
// are written with the progress messages, and the table count check follows the setting.
TEST_F(GeneratorPeerTest, ManyTablesAndTheTableCountCheck) {
  struct Case {
    std::vector<std::string> environment;
    std::vector<int> messages;
    std::vector<int> absent;
    std::string maximum;
  } cases[] = {
      {{}, {15, 16, 17, 18}, {58}, "64"},
      {{"QAVA_MAX_ATTRGROUPS_PER_APPL=10"}, {58}, {18}, "10"},
      {{"QAVA_MAX_ATTRGROUPS_PER_APPL=300"}, {}, {18, 58}, ""},
      // No number from 1 up: refused, and the default maximum holds.
      {{"QAVA_MAX_ATTRGROUPS_PER_APPL=abc"}, {18}, {58}, "64"},
      {{"QAVA_MAX_ATTRGROUPS_PER_APPL=-5"}, {18}, {58}, "64"},
  };
  for (const Case& c : cases) {
    std::string console;
    ASSERT_EQ(Generate("pg USER=" + Password(), "1\nY\nmany\nY\n", &console, c.environment), 0)
        << console;
    std::vector<int> ids = MessageIds(console);
    for (int id : c.messages) EXPECT_TRUE(Has(ids, id)) << id << "\n" << console;
    for (int id : c.absent) EXPECT_FALSE(Has(ids, id)) << id;
    if (!c.maximum.empty())
      EXPECT_NE(console.find("maximum of " + c.maximum), std::string::npos) << console;
    EXPECT_NE(console.find("many_empty"), std::string::npos) << "message 15 names it";
    std::string text = Read(meta_ + "/pg.mdl");
    EXPECT_EQ(text.find("many_empty"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 65 * 5);
  }
}

// System tables and views: psqlodbc reports no system tables, and the view is described
// by its columns.
TEST_F(GeneratorPeerTest, SystemTablesAndViews) {
  std::string console;
  ASSERT_EQ(Generate("pg USER=" + Password(), "2, 3\nN\nY\nabc\n", &console), 0) << console;
  std::vector<int> ids = MessageIds(console);
  for (int id : {32, 33, 39, 40, 43, 46}) EXPECT_TRUE(Has(ids, id)) << id << "\n" << console;
  EXPECT_FALSE(Has(ids, 31));
  std::vector<std::string> lines = Lines(Read(meta_ + "/pg.mdl"));
  ASSERT_EQ(lines.size(), 6u) << console;
  EXPECT_EQ(lines[1], "//NAME abc_view S 300");
  EXPECT_EQ(lines[5], "id  N  12");
}

// A data source name with a blank, over SQLite: MY_DSN.mdl, the application MY_DSN and
// the name quoted in the source records; a user without a password.
TEST_F(GeneratorPeerTest, ADataSourceWithABlankOverSqlite) {
  qtest::ChildProcess sqlite({"sqlite3", peers().sqlite()});
  ASSERT_TRUE(sqlite.started()) << "sqlite3 is missing (package sqlite3)";
  std::string output;
  ASSERT_TRUE(sqlite.Exchange("CREATE TABLE IF NOT EXISTS lite_items (id INTEGER, name TEXT);\n",
                              &output, 60));
  EXPECT_EQ(sqlite.Finish(60), 0);
  std::ofstream(peers().directory() + "/odbc.ini", std::ios::app)
      << "\n[MY DSN]\nDriver = SQLite3\nDatabase = " << peers().sqlite() << "\n";
  std::string console;
  ASSERT_EQ(Generate("MY DSN USER=someone", "1\nY\nlite\n", &console), 0) << console;
  std::vector<std::string> lines = Lines(Read(meta_ + "/MY_DSN.mdl"));
  ASSERT_GE(lines.size(), 4u) << console;
  EXPECT_EQ(lines[0], "//APPL MY_DSN");
  EXPECT_EQ(lines[1], "//NAME lite_items S 300");
  EXPECT_EQ(lines[2], "//SOURCE ODBC 'MY DSN' user=someone pswd=");
  EXPECT_EQ(lines[3], "//SQL Select * from lite_items");
}

}  // namespace
}  // namespace qavengine::odbc::testing
