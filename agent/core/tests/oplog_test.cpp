// The operations log: its record layout, the rotation at start and a failed open.
#include "agent_test.h"

#include <fstream>

#include "qgn/node.h"
#include "qgn/oplog.h"

namespace agenttest {
namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class OperationsLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TestDir("oplog");
    setenv("VEXO_LOG_PATH", dir.c_str(), 1);  // read by the log's set-up in this process
    setenv("NOVEM_OPLOG_MSG2_ENABLE", "N", 1);
  }
  std::string Primary() {
    char name[33] = {};
    DetermineLocalHost(name, sizeof name);
    CreateLogName(name, static_cast<int>(strlen(name)));
    return (dir / (std::string(name) + ".LG0")).string();
  }
  std::filesystem::path dir;
};

TEST_F(OperationsLog, RecordsAreFixedWidthFields) {
  std::string text(300, 't');
  ASSERT_EQ(Vexo_insert_log("QGNTEST0001X", text.c_str(), "Originator"), 0);
  ASSERT_STREQ(primary_logfile, Primary().c_str());
  auto lines = Lines(primary_logfile);
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_EQ(line.size(), VEXO_LOG_RECORD);
  EXPECT_EQ(lines[0].substr(16, 10), "QGNLOG000 ");
  EXPECT_EQ(Field(lines[0].data(), 26, 255), "New log file created.");
  EXPECT_EQ(Field(lines[0].data(), 281, 32), "Vexo_create_probe_log()");
  EXPECT_EQ(lines[1].substr(16, 10), "QGNTEST000") << "an id is cut to 10";
  EXPECT_EQ(lines[1].substr(26, 255), std::string(255, 't')) << "a text is cut to 255";
  EXPECT_EQ(Field(lines[1].data(), 281, 32), "Originator");
  for (char c : lines[1].substr(0, 16)) EXPECT_TRUE(isdigit(static_cast<unsigned char>(c))) << lines[1];
  EXPECT_EQ(oplog_msg2_enabled, 0);
}

TEST_F(OperationsLog, StartKeepsThePreviousRunAsSecondary) {
  std::ofstream(Primary()) << "previous run\n";
  std::ofstream(dir / "other.LG1") << "x\n";
  ASSERT_EQ(Vexo_create_probe_log(), 0);
  EXPECT_EQ(Lines(Vexo_secondary_logfile()), std::vector<std::string>{"previous run"});
  auto lines = Lines(primary_logfile);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(16, 9), "QGNLOG000");
}

TEST_F(OperationsLog, FailedOpenReturnsOneAndLaterRecordsGoThrough) {
  ASSERT_EQ(Vexo_create_probe_log(), 0);
  std::filesystem::remove(primary_logfile);
  std::filesystem::create_directory(primary_logfile);
  EXPECT_EQ(Vexo_insert_log("QGNX", "lost", "test"), 1);
  std::filesystem::remove(primary_logfile);
  EXPECT_EQ(Vexo_insert_log("QGNX", "kept", "test"), 0);
  auto lines = Lines(primary_logfile);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Field(lines[0].data(), 26, 255), "kept");
}

TEST(LogName, HostNamesBecomeFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"web-01", "web_01"}, {"a.b.c", "a_b_c"}, {"plain9", "plain9"}};
  for (const auto& [host, expected] : cases) {
    char name[33] = {};
    strncpy(name, host, 32);
    CreateLogName(name, static_cast<int>(strlen(name)));
    EXPECT_STREQ(name, expected);
  }
  char name[40];
  memset(name, 'a', sizeof(name));
  CreateLogName(name, 40);
  EXPECT_EQ(strlen(name), 32u);
  char empty[4] = "abc";
  CreateLogName(empty, 0);
  EXPECT_STREQ(empty, "");
}

}  // namespace
}  // namespace agenttest
