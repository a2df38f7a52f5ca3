// The e-mail exporter against a local SMTP server started by the test: the history rows
// arrive as the MIME layout of the mail, and the SMTP dialogue is the one expected.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qys/email.h"
#include "qys/history_source.h"
#include "test_support.h"

extern char** environ;

namespace {

constexpr size_t kRow = 72;

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  return out;
}

class MailPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qys_test::CaseDirectory();
    setenv("VEXO_HIST_DIR", dir_.c_str(), 1);
    std::filesystem::copy_file(qys_test::FixturePath("DSKTAB"), dir_ / "DSKTAB");
    std::filesystem::copy_file(qys_test::FixturePath("DSKTAB.hdr"), dir_ / "DSKTAB.hdr");
    script_ = (std::filesystem::path(std::getenv("QUENDAL_SOURCE_DIR")) / "tests/peers/smtp/smtp_sink.py").string();
  }
  void TearDown() override {
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, &status, 0);
      }
    }
  }

  // Starts the sink; returns "127.0.0.1:port".
  std::string StartSink(bool rejectData) {
    std::vector<std::string> args = {"/usr/bin/python3", script_, "serve", "--dir", dir_.string()};
    if (rejectData) args.emplace_back("--reject-data");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(0, posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ));
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(dir_ / "port");
    std::string port;
    in >> port;
    EXPECT_FALSE(port.empty());
    return "127.0.0.1:" + port;
  }

  std::vector<std::string> Commands() {
    std::ifstream in(dir_ / "commands.log");
    std::stringstream text;
    text << in.rdbuf();
    return Lines(text.str());
  }

  // One export of DSKTAB through the mail exporter, driven stage by stage.
  JQXCode MailExport(const std::string& server, int32_t* rows) {
    JQExporterParameters parameters;
    parameters.setOptions(QYS_OPT_KEEP_ALL_ROWS);
    JQEMailExporter mail(&parameters);
    EXPECT_EQ(0u, mail.initInstance());
    const char* to[] = {"ops@example.test", "dba@example.test"};
    EXPECT_EQ(0u, mail.specifyTarget(server.c_str(), to, 2, "quendal@example.test", "History export",
                                     "Rows attached.\n.a line starting with a dot", true));
    JQHistorySource source(&parameters);
    EXPECT_EQ(0u, source.specifyConnectionParameters("DSKTAB", nullptr, "NO", nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, source.startSession(&mail, 2));
    EXPECT_EQ(0u, mail.startSession(&source, 2));
    EXPECT_EQ(0u, source.openSource());
    JQXCode status = mail.exportData(rows);
    mail.endSession();
    source.endSession();
    return status;
  }

  std::filesystem::path dir_;
  std::string script_;
  pid_t pid_ = 0;
};

TEST_F(MailPeerTest, DeliversTheRowsAsMimeAttachments) {
  std::string server = StartSink(false);
  int32_t rows = -1;
  ASSERT_EQ(0u, MailExport(server, &rows));
  EXPECT_EQ(3, rows);

  std::vector<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 6u);
  EXPECT_EQ(0u, commands[0].rfind("HELO ", 0));
  EXPECT_EQ("MAIL FROM:quendal@example.test", commands[1]);
  EXPECT_EQ("RCPT TO:ops@example.test", commands[2]);
  EXPECT_EQ("RCPT TO:dba@example.test", commands[3]);
  EXPECT_EQ("DATA", commands[4]);
  EXPECT_EQ("QUIT", commands.back());

  std::vector<std::string> parsed = Lines(RunCapture("/usr/bin/python3 " + script_ + " parse " + (dir_ / "message-1.eml").string()));
  ASSERT_EQ(7u, parsed.size());
  EXPECT_EQ("FROM quendal@example.test", parsed[0]);
  EXPECT_EQ("TO ops@example.test dba@example.test", parsed[1]);
  EXPECT_EQ("SUBJECT History export", parsed[2]);
  EXPECT_EQ("MULTIPART yes", parsed[3]);
  // The text part keeps the line with a leading dot (sent doubled, taken back by the server).
  std::string text = "Rows attached.\r\n.a line starting with a dot\r\n";
  EXPECT_EQ(0u, parsed[4].rfind("PART text/plain - 7bit ", 0)) << parsed[4];
  EXPECT_NE(std::string::npos, parsed[4].find(Hex(std::vector<uint8_t>(text.begin(), text.end())))) << parsed[4];
  EXPECT_EQ(0u, parsed[5].rfind("PART application/octet-stream Schema base64 ", 0)) << parsed[5];
  // The rows: the five exported columns lie first in each 72-byte history row.
  std::vector<uint8_t> fixture = qys_test::ReadBytes(qys_test::FixturePath("DSKTAB"));
  std::vector<uint8_t> expected;
  for (size_t r = 0; r < 3; ++r) expected.insert(expected.end(), fixture.begin() + r * kRow, fixture.begin() + r * kRow + 64);
  // The description follows the name after a blank, as the layout gives it.
  EXPECT_EQ("PART application/octet-stream \"Logical_Disk\" size=192 base64 76 " + Hex(expected), parsed[6]);
}

TEST_F(MailPeerTest, RefusedDataEndsTheExportAndQuits) {
  std::string server = StartSink(true);
  int32_t rows = -1;
  EXPECT_EQ(static_cast<JQXCode>(JQX_SocketIOError), MailExport(server, &rows));
  EXPECT_EQ(0, rows);
  std::vector<std::string> commands = Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ("DATA", commands[commands.size() - 2]);
  EXPECT_EQ("QUIT", commands.back());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "message-1.eml"));
}

TEST_F(MailPeerTest, ExportWithoutRowsClosesTheMessageAndResets) {
  qys_test::WriteBytes(dir_ / "DSKTAB", {});
  std::string server = StartSink(false);
  int32_t rows = -1;
  ASSERT_EQ(0u, MailExport(server, &rows));
  EXPECT_EQ(0, rows);
  std::vector<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ("DATA", commands[commands.size() - 3]);
  EXPECT_EQ("RSET", commands[commands.size() - 2]);
  EXPECT_EQ("QUIT", commands.back());
}

TEST_F(MailPeerTest, SendMailCarriesOneAttachment) {
  std::string server = StartSink(false);
  {
    JQEMailExporter mail(nullptr);
    ASSERT_EQ(0u, mail.initInstance());
    const char* to[] = {"ops@example.test"};
    const char note[] = "warehouse proxy notice";
    ASSERT_EQ(0u, mail.specifyTarget(server.c_str(), to, 1, "quendal@example.test", "Notice", "See attachment.",
                                     false, "notice.txt", note, sizeof note - 1));
    ASSERT_EQ(0u, mail.sendMail());
  }
  for (int i = 0; i < 100 && !std::filesystem::exists(dir_ / "message-1.eml"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<std::string> parsed = Lines(RunCapture("/usr/bin/python3 " + script_ + " parse " + (dir_ / "message-1.eml").string()));
  ASSERT_EQ(6u, parsed.size());
  std::string note = "warehouse proxy notice";
  EXPECT_EQ("PART application/octet-stream notice.txt base64 32 " + Hex(std::vector<uint8_t>(note.begin(), note.end())),
            parsed[5]);
}

}  // namespace
