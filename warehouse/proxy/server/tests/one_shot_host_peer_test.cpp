// The one-shot forms as users run them: the host program under its name qysxport, a
// process of its own that loads qysware. The syntax cases by exit code and output, a
// mail with two recipients through Debian's SMTP server, and a history file into
// PostgreSQL and SQLite with the password from the "<data source>pwd" setting; the
// password is in no file the run wrote and in no row.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "warehouse_peer.h"

namespace {

using whpeer::Engine;

struct Result {
  int status = -1;
  std::string out;
};

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The settings a user's shell gives qysxport: where qysware and the history are, the
// trace into the run's directory, the test's registry and data sources.
std::vector<std::string> HostEnvironment(const std::string& dir,
                                         const std::vector<std::string>& more = {}) {
  std::vector<std::string> env{
      "QUENDAL_LIB_DIR=" + std::string(QYS_LIB_DIR),
      "VEXO_HIST_DIR=" + dir,
      "ATTRLIB=" + std::string(QYS_ATTRIBUTES),
      "QFN_RAS1=ERROR (COMP:QYS ALL)",
      "QFN_TRACE_FILE=" + dir + "/qysxport.trc",
      "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:log_path=" + dir + "/sanitizer",
      "UBSAN_OPTIONS=print_stacktrace=1:log_path=" + dir + "/sanitizer",
      "LSAN_OPTIONS=suppressions=" + std::string(QYS_LSAN_SUPPRESSIONS)};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

Result RunHost(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& dir) {
  std::vector<std::string> argv{std::string(QYS_HOST_DIR) + "/qysxport"};
  argv.insert(argv.end(), args.begin(), args.end());
  qtest::ChildProcess host(argv, env, dir);
  Result r;
  if (!host.started()) return r;
  host.Exchange("", &r.out, 90);
  r.status = host.Finish(30);
  return r;
}

void CopyHistory(const std::string& dir) {
  const std::string fixtures = std::string(QUENDAL_SOURCE) + "/tests/fixtures/history/";
  for (const char* name : {"DSKTAB", "DSKTAB.hdr"})
    std::filesystem::copy_file(fixtures + name, dir + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(OneShotHost, SyntaxCasesByExitCode) {
  const std::string kSyntax = "Command line syntax is as follows:";
  std::string dir = qtest::FreshDirectory("qysxport_syntax");
  ASSERT_FALSE(dir.empty());
  const std::string kSecret = "Wh-Setting-Pa55";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* line;  // the line printed before the syntax text, or ""
    bool syntax = true;
    std::vector<std::string> env = {};
  } cases[] = {
      {{"EMAIL", "To=a"}, 1, "Syntax Error - SMTPServer= parameter missing"},
      {{"ODBC", "Datasource=WH", "Object=T"}, 24, "Command Syntax Error"},
      {{"EXCEL", "Object=X"}, 1, ""},
      {{"MAIL", "SMTPServer=mail1", "To="}, 23, "Command Syntax Error"},
      {{"DBC", "Datasource=WH", "Object=T"}, 1, "Syntax Error - Histfile= parameter missing"},
      // The "WHpwd" setting is the data source's password; a source that does not exist
      // turns it away, and the password shows nowhere.
      {{"DBC", "Datasource=WH", "Histfile=DSKTAB", "Object=T", "Rename=NO"},
       98,
       "",
       false,
       {"WHpwd=" + kSecret}},
  };
  CopyHistory(dir);
  for (const Case& c : cases) {
    Result r = RunHost(c.args, HostEnvironment(dir, c.env), dir);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(c.status, r.status) << joined << r.out;
    EXPECT_EQ(c.syntax, r.out.find(kSyntax) != std::string::npos) << joined << r.out;
    EXPECT_EQ(std::string::npos, r.out.find(kSecret)) << joined;
    if (*c.line != '\0') {
      EXPECT_NE(std::string::npos, r.out.find(c.line)) << joined << r.out;
      EXPECT_LT(r.out.find(c.line), r.out.find(kSyntax)) << joined;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/qysxport.trc")) << "the runs traced";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      EXPECT_EQ(std::string::npos, Text(entry.path().string()).find(kSecret)) << entry.path();
}

TEST(OneShotHost, MailGoesOnceToBothRecipientsInOrder) {
  std::string dir = qtest::FreshDirectory("qysxport_mail");
  ASSERT_FALSE(dir.empty());
  CopyHistory(dir);
  std::string script = std::string(QUENDAL_SOURCE) + "/tests/peers/smtp/smtp_sink.py";
  std::filesystem::create_directories(dir + "/smtp");
  qtest::ChildProcess sink({"/usr/bin/python3", script, "serve", "--dir", dir + "/smtp"});
  for (int i = 0; i < 200 && !std::filesystem::exists(dir + "/smtp/port"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string port = Text(dir + "/smtp/port");
  while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
  ASSERT_FALSE(port.empty()) << "smtp_sink.py did not start (package python3-aiosmtpd)";
  Result r =
      RunHost({"MAIL", "SMTPServer=127.0.0.1:" + port, "To=a@example.test", "To=b@example.test",
               "From=proxy@example.test", "Histfile=DSKTAB", "Rename=NO"},
              HostEnvironment(dir), dir);
  ASSERT_EQ(0, r.status) << r.out;
  std::string commands = Text(dir + "/smtp/commands.log");
  size_t a = commands.find("RCPT TO:a@example.test"), b = commands.find("RCPT TO:b@example.test");
  ASSERT_NE(std::string::npos, a) << commands;
  ASSERT_NE(std::string::npos, b) << commands;
  EXPECT_LT(a, b);
  for (int i = 0; i < 100 && !std::filesystem::exists(dir + "/smtp/message-1.eml"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(std::string::npos, Text(dir + "/smtp/message-1.eml").find("Logical_Disk"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/smtp/message-2.eml")) << "one mail for both";
}

class OneShotHostDatabase : public whpeer::WarehousePeer {
 protected:
  std::vector<std::string> Registry() {
    std::vector<std::string> env;
    for (const char* n : {"KEYFILE_DIR", "QUENDAL_REGISTRY_DB", "ODBCSYSINI", "ODBCINI"})
      if (const char* v = getenv(n)) env.push_back(std::string(n) + "=" + v);
    return env;
  }
};

TEST_P(OneShotHostDatabase, HistoryFileIntoTheWarehouseAndThePasswordNowhere) {
  CopyHistory(dir_);
  // The registry's password is wrong: only the "<data source>pwd" setting lets it in.
  StoreParameters(dsn_, "not-the-password");
  std::vector<std::string> env = Registry();
  env.push_back(dsn_ + "pwd=" + whpeer::kPassword);
  Result r = RunHost({"DBC", "Datasource=" + dsn_, std::string("UID=") + whpeer::kUser,
                      "Histfile=DSKTAB", "Object=DSKTAB_X", "Rename=NO"},
                     HostEnvironment(dir_, env), dir_);
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ("3\n", Sql("SELECT COUNT(*) FROM \"DSKTAB_X\";"));
  EXPECT_EQ("1\n",
            Sql("SELECT COUNT(*) FROM \"WAREHOUSELOG\" WHERE TRIM(\"OBJECT\") = 'DSKTAB_X';"));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/qysxport.trc")) << "the run traced";
  EXPECT_EQ(std::string::npos, r.out.find(whpeer::kPassword)) << r.out;
  std::vector<std::string> holding = FilesHolding(whpeer::kPassword);
  EXPECT_TRUE(holding.empty()) << holding.front();
  for (const char* table : {"DSKTAB_X", "WAREHOUSELOG"}) {
    std::string rows = Sql(std::string("SELECT * FROM \"") + table + "\";");
    EXPECT_FALSE(rows.empty()) << table;
    EXPECT_EQ(std::string::npos, rows.find(whpeer::kPassword)) << table;
  }
}

// The password given on the command line, under either keyword, lets the run in and
// shows in no file the run wrote (its trace lists every argument), in its output or rows.
TEST_P(OneShotHostDatabase, PasswordArgumentReachesNoFile) {
  CopyHistory(dir_);
  StoreParameters(dsn_, "not-the-password");
  for (const char* keyword : {"PASSWORD=", "pwd="}) {
    SCOPED_TRACE(keyword);
    const std::string object = std::string("DSKTAB_") + (keyword[0] == 'P' ? "P" : "Q");
    Result r = RunHost({"DBC", "Datasource=" + dsn_, std::string("UID=") + whpeer::kUser,
                        keyword + std::string(whpeer::kPassword), "Histfile=DSKTAB",
                        "Object=" + object, "Rename=NO"},
                       HostEnvironment(dir_, Registry()), dir_);
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_EQ("3\n", Sql("SELECT COUNT(*) FROM \"" + object + "\";"));
    EXPECT_EQ(std::string::npos, r.out.find(whpeer::kPassword)) << r.out;
    EXPECT_NE(std::string::npos, Text(dir_ + "/qysxport.trc").find(keyword)) << "arguments traced";
    std::vector<std::string> holding = FilesHolding(whpeer::kPassword);
    EXPECT_TRUE(holding.empty()) << holding.front();
    for (const std::string& table : {object, std::string("WAREHOUSELOG")})
      EXPECT_EQ(std::string::npos, Sql("SELECT * FROM \"" + table + "\";").find(whpeer::kPassword))
          << table;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, OneShotHostDatabase,
                         ::testing::Values(Engine::PostgreSQL, Engine::SQLite),
                         [](const auto& info) {
                           return info.param == Engine::PostgreSQL ? "PostgreSQL" : "SQLite";
                         });

}  // namespace
