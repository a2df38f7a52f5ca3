// The one-shot forms of the proxy's command, run in the test process as the host program
// runs them: the syntax cases, a mail with two recipients through Debian's SMTP server,
// and a history file into PostgreSQL and SQLite with the password from the
// "<data source>pwd" setting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qysware/server.h"
#include "warehouse_peer.h"

namespace {

using whpeer::Engine;

struct Result {
  int status = -1;
  std::string out;
};

// The command with its standard output captured.
Result RunCommand(std::vector<std::string> args) {
  // The pointers lead into the strings of args, taken by value so that the command gets writable
  // text that outlives the call.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // Descriptor 1 is about to change: text still buffered from the test would otherwise land in the
  // captured file.
  std::fflush(stdout);
  char path[] = "/tmp/qys_cmd_outXXXXXX";
  int fd = mkstemp(path);
  int saved = dup(1);
  dup2(fd, 1);
  Result r;
  r.status = QYS_ExportCommand(static_cast<int>(argv.size()), argv.data());
  // The command's last output may still sit in the stdio buffer; it has to reach the file before
  // descriptor 1 goes back to the real output.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(fd);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  r.out = text.str();
  unlink(path);
  return r;
}

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void CopyHistory(const std::string& dir) {
  std::string fixtures =
      std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tests/fixtures/history/";
  std::filesystem::copy_file(fixtures + "DSKTAB", dir + "/DSKTAB",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(fixtures + "DSKTAB.hdr", dir + "/DSKTAB.hdr",
                             std::filesystem::copy_options::overwrite_existing);
  // The command runs in this process, so setting the variable here is enough for it to find the
  // copied files. A later test's call replaces the directory.
  setenv("VEXO_HIST_DIR", dir.c_str(), 1);
}

TEST(OneShotCommand, SyntaxCases) {
  const std::string kSyntax = "Command line syntax is as follows:";
  // A missing keyword gives status 1, but one present without a value, as "To=", gives 23. The
  // lower-case row gets as far as the Histfile= check, which shows that keywords match in either
  // case.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* line;  // the line printed before the syntax text, or ""
  } cases[] = {
      {{"qysxport", "EMAIL", "To=a"}, 1, "Syntax Error - SMTPServer= parameter missing"},
      {{"qysxport", "MAIL", "SMTPServer=mail1"}, 1, "Syntax Error - To= parameter missing"},
      {{"qysxport", "ODBC", "Datasource=WH", "Object=T"}, 24, "Command Syntax Error"},
      {{"qysxport", "EXCEL", "Object=X"}, 1, ""},
      {{"qysxport", "MAIL", "SMTPServer=mail1", "To="}, 23, "Command Syntax Error"},
      {{"qysxport", "DBC", "Datasource=WH"}, 1, "Syntax Error - Object= parameter missing"},
      {{"qysxport", "DBC", "Datasource=WH", "Object=T"},
       1,
       "Syntax Error - Histfile= parameter missing"},
      {{"qysxport", "email", "smtpserver=mail1", "to=a", "object=X"},
       1,
       "Syntax Error - Histfile= parameter missing"},
  };
  for (const Case& c : cases) {
    Result r = RunCommand(c.args);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(c.status, r.status) << joined;
    EXPECT_NE(std::string::npos, r.out.find(kSyntax)) << joined << r.out;
    // Rows with an empty line, such as EXCEL, are checked for status and syntax text alone.
    if (*c.line != '\0') {
      EXPECT_NE(std::string::npos, r.out.find(c.line)) << joined << r.out;
      EXPECT_LT(r.out.find(c.line), r.out.find(kSyntax)) << joined;
    }
  }
  // The syntax text as the form's users know it, from its first line to its last.
  Result r = RunCommand({"qysxport", "EXCEL"});
  EXPECT_NE(std::string::npos, r.out.find("   qfwxport ODBC       Datasource=<ODBCDatasource>\n"));
  // The last position of the closing line must equal the output's size less the line's own length,
  // so nothing may follow it. If the line is absent, rfind gives npos and the check fails too.
  EXPECT_EQ(r.out.size() -
                std::string("(Metafile= and Rename= keywords only apply with Histfile=)\n").size(),
            r.out.rfind("(Metafile= and Rename= keywords only apply with Histfile=)\n"));
}

TEST(OneShotCommand, MailGoesOnceToEveryRecipientInOrder) {
  std::string dir = qtest::FreshDirectory("qys_cmd_mail");
  CopyHistory(dir);
  std::string script =
      std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tests/peers/smtp/smtp_sink.py";
  qtest::ChildProcess sink({"/usr/bin/python3", script, "serve", "--dir", dir});
  // The sink's port is known once this file appears; 200 rounds of 50 ms allow it ten seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(dir + "/port"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string port = Text(dir + "/port");
  ASSERT_FALSE(port.empty()) << "smtp_sink.py did not start (package python3-aiosmtpd)";
  while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
  Result r =
      RunCommand({"qysxport", "MAIL", "SMTPServer=127.0.0.1:" + port, "To=a@example.test",
                  "To=b@example.test", "From=proxy@example.test", "Histfile=DSKTAB", "Rename=NO"});
  ASSERT_EQ(0, r.status) << r.out;
  std::string commands = Text(dir + "/commands.log");
  // Positions in the command log stand for the order of the RCPT commands, so a smaller offset
  // means an earlier recipient.
  size_t a = commands.find("RCPT TO:a@example.test"), b = commands.find("RCPT TO:b@example.test");
  ASSERT_NE(std::string::npos, a) << commands;
  ASSERT_NE(std::string::npos, b) << commands;
  EXPECT_LT(a, b);
  // The message file may appear after the command has returned, so it gets up to five seconds.
  for (int i = 0; i < 100 && !std::filesystem::exists(dir + "/message-1.eml"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(std::filesystem::exists(dir + "/message-1.eml"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/message-2.eml")) << "one mail for both";
  EXPECT_NE(std::string::npos, Text(dir + "/message-1.eml").find("Logical_Disk"));
}

// A suite name of its own lets the engines below be instantiated for this test alone.
class OneShotDatabase : public whpeer::WarehousePeer {};

TEST_P(OneShotDatabase, HistoryFileIntoTheWarehouseWithThePasswordSetting) {
  CopyHistory(dir_);
  // The registry's password is wrong: only the "<data source>pwd" setting lets it in.
  StoreParameters(dsn_, "not-the-password");
  // The variable's name is built from the data source: a source called WH would read "WHpwd".
  setenv((dsn_ + "pwd").c_str(), whpeer::kPassword, 1);
  // Tracing is captured at full level during the run, so that the password check below covers the
  // most detailed output.
  qtest::TraceCapture trace("ALL");
  Result r =
      RunCommand({"qysxport", "DBC", "Datasource=" + dsn_, std::string("UID=") + whpeer::kUser,
                  "Histfile=DSKTAB", "Object=DSKTAB_X", "Rename=NO"});
  // This comes before the assertions because a failed ASSERT_EQ leaves the test at once, and the
  // password would stay set for later tests in the process.
  unsetenv((dsn_ + "pwd").c_str());
  ASSERT_EQ(0, r.status) << r.out;
  // The fixture's three rows must all arrive, and the next check wants a single log row for the
  // whole export.
  EXPECT_EQ("3\n", Sql("SELECT COUNT(*) FROM \"DSKTAB_X\";"));
  EXPECT_EQ("1\n",
            Sql("SELECT COUNT(*) FROM \"WAREHOUSELOG\" WHERE TRIM(\"OBJECT\") = 'DSKTAB_X';"));
  EXPECT_FALSE(trace.Has(whpeer::kPassword));
  EXPECT_TRUE(FilesHolding(whpeer::kPassword).empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, OneShotDatabase,
                         ::testing::Values(Engine::PostgreSQL, Engine::SQLite),
                         [](const auto& info) {
                           // The engine's name becomes the end of the test's name, so a failure
                           // shows which database it ran against; googletest accepts only letters,
                           // digits and underscores here.
                           return info.param == Engine::PostgreSQL ? "PostgreSQL" : "SQLite";
                         });

}  // namespace
