#include "gnxhost_processes/process_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qfn/fixed_field.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace gnxhost {
namespace {

namespace fs = std::filesystem;

struct PsRow {
  uint32_t ppid = 0;
  std::string comm;
  std::string args;
};

// `ps -eo pid,ppid,comm,args` with a fixed-width name column, so that names holding
// blanks and parentheses stay apart from the arguments.
std::map<uint32_t, PsRow> RunPs() {
  std::map<uint32_t, PsRow> rows;
  std::unique_ptr<FILE, int (*)(FILE*)> ps(popen("ps -ww -eo pid,ppid,comm:40,args", "r"), pclose);
  if (!ps) return rows;
  char buffer[8192];
  std::string header;
  size_t commAt = 0, argsAt = 0;
  while (fgets(buffer, sizeof buffer, ps.get())) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (header.empty()) {
      header = line;
      commAt = header.find("COMMAND");
      argsAt = header.find("COMMAND", commAt + 1);
      continue;
    }
    if (line.size() < argsAt) continue;
    PsRow row;
    unsigned pid = 0, ppid = 0;
    if (sscanf(line.c_str(), "%u %u", &pid, &ppid) != 2) continue;
    row.ppid = ppid;
    row.comm = line.substr(commAt, argsAt - commAt);
    row.comm.erase(row.comm.find_last_not_of(' ') + 1);
    row.args = line.substr(argsAt);
    rows[pid] = row;
  }
  return rows;
}

// ps shows control characters of arguments as blanks.
std::string AsPsShowsIt(std::string_view line) {
  std::string shown(line);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return shown;
}

// Waits until the process shows one of the command lines (its exec may still be under
// way); returns the one it showed, or "".
std::string WaitForCommandLineOf(ProcessTable& table, uint32_t pid,
                                 const std::vector<std::string>& lines) {
  for (int i = 0; i < 500; ++i) {
    ProcessInfo record;
    if (table.GetProcessInfo(pid, record) == 0)
      for (const std::string& line : lines)
        if (qfn::FieldText(record.command_line) == line) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

bool WaitForCommandLine(ProcessTable& table, uint32_t pid, const std::string& expected) {
  return WaitForCommandLineOf(table, pid, {expected}) == expected;
}

std::vector<uint32_t> ChildrenOf(const ProcessTable& table, uint32_t parent) {
  std::vector<uint32_t> children;
  for (int32_t i = 0; i <= table.lastIndex(); ++i)
    if (table.record(i).parent_pid == parent) children.push_back(table.record(i).pid);
  return children;
}

const ProcessInfo* Find(const ProcessTable& table, uint32_t pid) {
  for (int32_t i = 0; i <= table.lastIndex(); ++i)
    if (table.record(i).pid == pid) return &table.record(i);
  return nullptr;
}

// A copy of sleep under a name of its own choosing: the kernel then keeps that name
// for it, parentheses and all.
std::string ProgramNamed(const std::string& name) {
  fs::path path = fs::path(qtest::NamedDirectory("bin", false)) / name;
  fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

TEST(ProcessTableTest, AgreesWithPsForStartedProcessesAndTheirChildren) {
  const std::string oddName = ProgramNamed(") R 1");
  qtest::ChildProcess odd({oddName, "301", "0.5"});
  qtest::ChildProcess sleeper({"/bin/sleep", "302"});
  qtest::ChildProcess parent({"/bin/sh", "-c", "/bin/sleep 303 & /bin/sleep 304 & wait"});
  ASSERT_TRUE(odd.started() && sleeper.started() && parent.started());

  ProcessTable table;
  ASSERT_TRUE(WaitForCommandLine(table, odd.pid(), oddName + " 301 0.5"));
  ASSERT_TRUE(WaitForCommandLine(table, sleeper.pid(), "/bin/sleep 302"));
  ASSERT_TRUE(
      WaitForCommandLine(table, parent.pid(), "/bin/sh -c /bin/sleep 303 & /bin/sleep 304 & wait"));
  std::vector<uint32_t> children;
  for (int i = 0; i < 500 && children.size() < 2; ++i) {
    table.allocateProcessTable();
    table.GetProcessList();
    children = ChildrenOf(table, parent.pid());
    if (children.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(children.size(), 2u);
  std::vector<std::string> childLines = {"/bin/sleep 303", "/bin/sleep 304"};
  for (uint32_t child : children) ASSERT_NE(WaitForCommandLineOf(table, child, childLines), "");

  // ps before and after the table: processes of other tests that start, end or change
  // parent meanwhile show differently in the two and are left out.
  const std::map<uint32_t, PsRow> before = RunPs();
  table.allocateProcessTable();
  const int32_t seen = table.GetProcessList();
  const std::map<uint32_t, PsRow> ps = RunPs();
  ASSERT_FALSE(ps.empty()) << "ps gave no rows";
  EXPECT_EQ(seen, table.lastIndex() + 1);

  struct Expected {
    uint32_t pid;
    uint32_t ppid;
    const char* base;
    std::string line;
  } started[] = {
      {static_cast<uint32_t>(odd.pid()), static_cast<uint32_t>(getpid()), ") R 1",
       oddName + " 301 0.5"},
      {static_cast<uint32_t>(sleeper.pid()), static_cast<uint32_t>(getpid()), "sleep",
       "/bin/sleep 302"},
      {static_cast<uint32_t>(parent.pid()), static_cast<uint32_t>(getpid()), nullptr,
       "/bin/sh -c /bin/sleep 303 & /bin/sleep 304 & wait"},
      {children[0], static_cast<uint32_t>(parent.pid()), "sleep", ""},
      {children[1], static_cast<uint32_t>(parent.pid()), "sleep", ""},
  };
  for (const Expected& e : started) {
    SCOPED_TRACE("pid " + std::to_string(e.pid));
    const ProcessInfo* record = Find(table, e.pid);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(ps.count(e.pid), 1u);
    const PsRow& row = ps.at(e.pid);
    EXPECT_EQ(record->parent_pid, e.ppid);
    EXPECT_EQ(row.ppid, e.ppid);
    EXPECT_EQ(qfn::FieldText(record->command_line), row.args);
    if (!e.line.empty()) EXPECT_EQ(qfn::FieldText(record->command_line), e.line);
    EXPECT_EQ(row.comm, e.base == nullptr ? row.comm : e.base);
    if (e.base != nullptr) EXPECT_EQ(qfn::FieldText(record->base_name), e.base);
    EXPECT_FALSE(qfn::FieldText(record->full_name).empty());
  }
  EXPECT_EQ(qfn::FieldText(Find(table, odd.pid())->full_name), oddName);

  // Every process both saw has the same parent, and those with a command line the same
  // arguments (ps shows the kernel's name in brackets for those without).
  int compared = 0;
  for (int32_t i = 0; i <= table.lastIndex(); ++i) {
    const ProcessInfo& record = table.record(i);
    auto row = ps.find(record.pid);
    auto earlier = before.find(record.pid);
    if (row == ps.end() || earlier == before.end() || earlier->second.ppid != row->second.ppid ||
        earlier->second.args != row->second.args)
      continue;
    ++compared;
    EXPECT_EQ(record.parent_pid, row->second.ppid) << "pid " << record.pid;
    if (record.command_line[0] != '\0')
      EXPECT_EQ(AsPsShowsIt(qfn::FieldText(record.command_line)), row->second.args.substr(0, 1023))
          << "pid " << record.pid;
  }
  EXPECT_GE(compared, 5);
}

TEST(ProcessTableTest, LongCommandLineIsCutToTheField) {
  const std::string longArgument(3000, 'a');
  qtest::ChildProcess child({"/bin/sh", "-c", "sleep 305; :", longArgument});
  ASSERT_TRUE(child.started());
  ProcessTable table;
  const std::string expected = ("/bin/sh -c sleep 305; : " + longArgument).substr(0, 1023);
  ASSERT_TRUE(WaitForCommandLine(table, child.pid(), expected));
}

class ProcessTableTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = qtest::NamedDirectory("proc", true); }
  void Process(int pid, int ppid, const std::string& comm, const std::string& exe,
               const std::string& cmdline, char state = 'S') {
    fs::path dir = fs::path(root_) / std::to_string(pid);
    fs::create_directories(dir);
    std::ofstream(dir / "stat") << pid << " (" << comm << ") " << state << " " << ppid
                                << " 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 100 4096 10 0 0\n";
    std::ofstream(dir / "cmdline", std::ios::binary) << cmdline;
    if (!exe.empty()) fs::create_symlink(exe, dir / "exe");
  }
  std::string root_;
};

// Kernel threads, other users' processes (no readable image link), low pids and
// programs whose file was replaced while they run. A process that has ended, its files
// gone or only its exit status left for its parent (a zombie), is not recorded.
TEST_F(ProcessTableTreeTest, RecordsEveryProcessWithWhatCanBeRead) {
  Process(0, 0, "idle", "", "");
  Process(4, 2, "kworker/0:0", "", "");
  Process(7, 1, ") R 1", "", std::string("x\0y\0", 4));
  Process(8, 1, "widgetd", "/opt/acme/bin/widgetd (deleted)",
          std::string("/opt/acme/bin/widgetd\0-v\0", 25));
  Process(9, 1, "averyveryveryl", "/opt/acme/bin/averyveryverylongname", "averyveryverylongname");
  fs::create_directories(fs::path(root_) / "12");  // ended: its files are gone
  Process(13, 9, "widgetd", "", "", 'Z');

  ProcessTable table(root_);
  EXPECT_EQ(table.GetProcessTotal(), 7);
  table.allocateProcessTable();
  EXPECT_EQ(table.capacity(), 7 + ProcessTable::kSpareRecords);
  EXPECT_EQ(table.GetProcessList(), 5);
  ASSERT_EQ(table.lastIndex(), 4);

  struct Row {
    uint32_t pid, ppid;
    const char *base, *full, *line;
  } expected[] = {
      {0, 0, "idle", "", ""},
      {4, 2, "kworker/0:0", "", ""},
      {7, 1, ") R 1", "", "x y"},
      {8, 1, "widgetd", "/opt/acme/bin/widgetd", "/opt/acme/bin/widgetd -v"},
      {9, 1, "averyveryverylongname", "/opt/acme/bin/averyveryverylongname",
       "averyveryverylongname"},
  };
  for (int32_t i = 0; i <= table.lastIndex(); ++i) {
    const ProcessInfo& record = table.record(i);
    const Row& row = expected[i];
    SCOPED_TRACE("pid " + std::to_string(row.pid));
    EXPECT_EQ(record.pid, row.pid);
    EXPECT_EQ(record.parent_pid, row.ppid);
    EXPECT_EQ(qfn::FieldText(record.base_name), row.base);
    EXPECT_EQ(qfn::FieldText(record.full_name), row.full);
    EXPECT_EQ(qfn::FieldText(record.command_line), row.line);
  }
}

TEST_F(ProcessTableTreeTest, ProcessesBeyondTheCapacityAreCountedNotRecorded) {
  Process(1, 0, "init", "/sbin/init", "/sbin/init");
  ProcessTable table(root_);
  table.allocateProcessTable();
  for (int pid = 2; pid <= 10; ++pid) Process(pid, 1, "late", "/bin/late", "late");
  EXPECT_EQ(table.GetProcessList(), 10);
  EXPECT_EQ(table.lastIndex(), table.capacity() - 1);
  EXPECT_EQ(table.capacity(), 1 + ProcessTable::kSpareRecords);

  table.freeProcessTable();
  EXPECT_EQ(table.GetProcessList(), 10);
  EXPECT_EQ(table.lastIndex(), -1);
}

TEST_F(ProcessTableTreeTest, NoProcessDirectoryGivesAnEmptyTable) {
  ProcessTable table(root_ + "/missing");
  EXPECT_EQ(table.GetProcessTotal(), 0);
  table.allocateProcessTable();
  EXPECT_EQ(table.GetProcessList(), 0);
  EXPECT_EQ(table.lastIndex(), -1);
  ProcessInfo record;
  qfn::CopyToField(record.base_name, "stale");
  EXPECT_NE(table.GetProcessInfo(1, record), 0);
  EXPECT_EQ(qfn::FieldText(record.base_name), "");
}

}  // namespace
}  // namespace gnxhost
