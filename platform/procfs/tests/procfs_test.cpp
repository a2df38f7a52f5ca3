#include "procfs/procfs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace {

// A stat line as the kernel writes it, with the given name and parent.
std::string StatLine(int pid, const std::string& name, int ppid) {
  return std::to_string(pid) + " (" + name + ") S " + std::to_string(ppid) +
         " 300 300 0 -1 4194560 171 0 2 0 15 7 0 0 20 0 3 0 98765 10485760 640 "
         "18446744073709551615 1 1 0 0 0 0 "
         "0 0 0 0 0 0 17 2 0 0 0 0 0\n";
}

TEST(ProcfsStatTest, NumbersAreReadAfterTheLastParenthesis) {
  struct Case {
    std::string name;
  } cases[] = {{"sleep"}, {") R 1"}, {"a (b) c"}, {"(("}, {"))"}, {""}, {"12 34"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    std::optional<procfs::ProcessStat> stat = procfs::ParseProcessStat(StatLine(4242, c.name, 77));
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->pid, 4242);
    EXPECT_EQ(stat->ppid, 77);
    EXPECT_EQ(stat->comm, c.name);
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->minor_faults, 171u);
    EXPECT_EQ(stat->major_faults, 2u);
    EXPECT_EQ(stat->user_ticks, 15u);
    EXPECT_EQ(stat->system_ticks, 7u);
    EXPECT_EQ(stat->priority, 20);
    EXPECT_EQ(stat->nice, 0);
    EXPECT_EQ(stat->threads, 3);
    EXPECT_EQ(stat->start_ticks, 98765u);
    EXPECT_EQ(stat->virtual_bytes, 10485760u);
    EXPECT_EQ(stat->resident_pages, 640u);
  }
}

TEST(ProcfsStatTest, NegativePriorityAndNiceOfARealtimeProcess) {
  std::string line = "9 (rt) R 2 0 0 0 -1 0 0 0 0 0 1 2 0 0 -51 -20 1 0 5 0 0 0\n";
  std::optional<procfs::ProcessStat> stat = procfs::ParseProcessStat(line);
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->priority, -51);
  EXPECT_EQ(stat->nice, -20);
  EXPECT_EQ(stat->state, 'R');
}

// A process may end while its stat is read: every cut of the line short of the
// resident size is refused rather than read with zeros or a shortened number.
TEST(ProcfsStatTest, ALineCutShortIsRefusedAtEveryLength) {
  const std::string line = StatLine(4242, ") R 1", 77);
  const size_t complete = line.find(" 640 ") + 5;
  for (size_t length = 0; length < complete; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    EXPECT_FALSE(procfs::ParseProcessStat(std::string_view(line).substr(0, length)).has_value());
  }
  EXPECT_TRUE(procfs::ParseProcessStat(std::string_view(line).substr(0, complete)).has_value());
}

TEST(ProcfsStatTest, BadTextIsRefused) {
  const char* cases[] = {
      "",
      "garbage",
      "12 sleep S 1 0 0 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 5 0 0\n",     // no parentheses
      "x12 (sleep) S 1 0 0 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 5 0 0\n",  // pid not a number
      "-12 (sleep) S 1 0 0 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 5 0 0\n",  // negative pid
      "12(sleep) S 1 0 0 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 5 0 0\n",    // no blank before the name
      "99999999999 (sleep) S 1 0 0 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 5 0 0\n",  // pid too large
      "12 (sleep) SS 1 0 0 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 5 0 0\n",  // state of two letters
      "12 (sleep) S x 0 0 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 5 0 0\n",   // parent not a number
      "12 (sleep) S -1 0 0 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 5 0 0\n",  // negative parent
      "12 (sleep) S 1 0 0 0 -1 0 -5 0 0 0 1 2 0 0 20 0 1 0 5 0 0\n",  // negative fault count
      "12 (sleep) S 1 0 0 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 5 0 99999999999999999999\n",  // too large
      "12 )sleep( S 1 0 0 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 5 0 0\n",  // parentheses reversed
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(procfs::ParseProcessStat(text).has_value());
  }
}

TEST(ProcfsStatTest, OwnProcessReadsItsPidParentAndName) {
  std::optional<procfs::ProcessStat> stat = procfs::ReadProcessStat(getpid());
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->pid, getpid());
  EXPECT_EQ(stat->ppid, getppid());
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(stat->comm, name);
  EXPECT_GE(stat->threads, 1);
  EXPECT_GT(stat->virtual_bytes, 0u);
  EXPECT_GT(procfs::TicksPerSecond(), 0u);
}

class ProcfsTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::NamedDirectory("proc", true);
    ASSERT_FALSE(root_.empty());
  }
  void Write(const std::string& relative, const std::string& bytes) {
    std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string root_;
};

TEST_F(ProcfsTreeTest, EveryNumericEntryIsListedAscending) {
  for (const char* name :
       {"1", "42", "4194304", "2147483647", "self", "sys", "1a", "-3", "+5", "99999999999"})
    std::filesystem::create_directories(std::filesystem::path(root_) / name);
  Write("7", "a plain file named by a number still counts");
  EXPECT_EQ(procfs::ListProcessIds(root_), (std::vector<int>{1, 7, 42, 4194304, 2147483647}));
  EXPECT_TRUE(procfs::ListProcessIds(root_ + "/missing").empty());
}

TEST_F(ProcfsTreeTest, CommandLineHasBlanksForNulsAndIsCut) {
  const char args[] = "/usr/bin/prog\0--name\0two words\0\0";
  Write("10/cmdline", std::string(args, sizeof args - 1));
  Write("11/cmdline", "");  // a kernel thread
  Write("12/cmdline", std::string(2000, 'x'));
  Write("13/cmdline", "one line rewritten by the process itself");
  EXPECT_EQ(procfs::ReadCommandLine(10, 1023, root_), "/usr/bin/prog --name two words");
  EXPECT_EQ(procfs::ReadCommandLine(11, 1023, root_), "");
  EXPECT_EQ(procfs::ReadCommandLine(12, 1023, root_), std::string(1023, 'x'));
  EXPECT_EQ(procfs::ReadCommandLine(13, 1023, root_), "one line rewritten by the process itself");
  EXPECT_EQ(procfs::ReadCommandLine(10, 8, root_), "/usr/bin");
  EXPECT_EQ(procfs::ReadCommandLine(99, 1023, root_), "");
}

TEST_F(ProcfsTreeTest, ExecutablePathFromTheLinkOrEmpty) {
  std::filesystem::create_directories(std::filesystem::path(root_) / "20");
  std::filesystem::create_symlink("/opt/vendor/bin/widgetd",
                                  std::filesystem::path(root_) / "20" / "exe");
  EXPECT_EQ(procfs::ReadExecutablePath(20, root_), "/opt/vendor/bin/widgetd");
  EXPECT_EQ(procfs::ReadExecutablePath(21, root_), "");
}

TEST_F(ProcfsTreeTest, StatOfAFixtureAndOfAMissingProcess) {
  Write("30/stat", StatLine(30, ") R 1", 5));
  Write("31/stat", "31 (cut) S 1 0");
  std::optional<procfs::ProcessStat> stat = procfs::ReadProcessStat(30, root_);
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->comm, ") R 1");
  EXPECT_EQ(stat->ppid, 5);
  EXPECT_FALSE(procfs::ReadProcessStat(31, root_).has_value());
  EXPECT_FALSE(procfs::ReadProcessStat(32, root_).has_value());
}

TEST(ProcfsChildTest, ChildReadsItsArgumentsExecutableAndParent) {
  qtest::ChildProcess child({"/bin/sleep", "30"});
  ASSERT_TRUE(child.started());
  // The exec may still be under way: wait until the child shows the new program.
  std::string line;
  for (int i = 0; i < 200 && line != "/bin/sleep 30"; ++i) {
    line = procfs::ReadCommandLine(child.pid(), 1023);
    if (line != "/bin/sleep 30") usleep(10000);
  }
  EXPECT_EQ(line, "/bin/sleep 30");
  EXPECT_EQ(std::filesystem::path(procfs::ReadExecutablePath(child.pid())).filename(), "sleep");
  std::optional<procfs::ProcessStat> stat = procfs::ReadProcessStat(child.pid());
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->ppid, getpid());
  EXPECT_EQ(stat->comm, "sleep");
  std::vector<int> pids = procfs::ListProcessIds();
  EXPECT_TRUE(std::binary_search(pids.begin(), pids.end(), child.pid()));
}

}  // namespace
