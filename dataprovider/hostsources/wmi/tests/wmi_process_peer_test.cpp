// The process class read through a wmi group against ps: the test's own processes (a child,
// and a shell with two children) are rows named by their handles, with the parent, command
// name, command line and thread count ps and the test know.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "gnxhost_wmi/wmi_query_class.h"
#include "qtest/child_process.h"
#include "wmi_fixture.h"

namespace gnxhost {
namespace {

using wmi_test::Attribute;
using wmi_test::Rows;

struct PsLine {
  std::string ppid, threads, name;
  bool operator==(const PsLine& other) const {
    return ppid == other.ppid && threads == other.threads && name == other.name;
  }
};

// pid to what ps says of it; nothing when ps cannot run.
std::optional<std::map<std::string, PsLine>> Ps() {
  auto out = qtest::RunProgram({"ps", "-e", "-o", "pid=,ppid=,nlwp=,comm="}, "");
  if (!out) return std::nullopt;
  std::map<std::string, PsLine> lines;
  std::istringstream in(*out);
  std::string pid;
  PsLine line;
  while (in >> pid >> line.ppid >> line.threads) {
    std::getline(in >> std::ws, line.name);
    lines[pid] = line;
  }
  return lines;
}

// Compared on processes of the test's own, with known arguments, parents and children, so
// that what the rest of the machine starts and ends meanwhile does not count.
TEST(WmiProcessPeerTest, ProcessRowsMatchPs) {
  qtest::ChildProcess sleeper({"sleep", "30"});
  ASSERT_TRUE(sleeper.started());
  qtest::ChildProcess shell({"sh", "-c", "sleep 31 & sleep 32 & echo ready; wait"});
  ASSERT_TRUE(shell.started());
  ASSERT_EQ(shell.WaitFor("ready"), "ready");
  auto group = std::make_unique<WMIQueryClass>("root\\cimv2", "Win32_Process", "APP", "PROCS");
  for (WMIQueryMetric* metric :
       {Attribute("Pid", "ProcessId"), Attribute("Parent", "ParentProcessId"),
        Attribute("Threads", "ThreadCount"), Attribute("Name", "Name", 1),
        Attribute("Command", "CommandLine", 1), Attribute("Started", "CreationDate", 1),
        Attribute("Memory", "WorkingSetSize", 9)})
    group->addMetric(metric);
  // The shell's children are forked before "ready" but may not run sleep yet: ps is asked
  // again until both do.
  const std::string shell_pid = std::to_string(shell.pid());
  auto sleeping = [&](const std::map<std::string, PsLine>& lines) {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& entry) {
      return entry.second.ppid == shell_pid && entry.second.name == "sleep";
    });
  };
  auto listed = Ps();
  ASSERT_TRUE(listed) << "ps (procps) is needed";
  for (int i = 0; i < 200 && sleeping(*listed) < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listed = Ps();
    ASSERT_TRUE(listed);
  }
  group->collectData(nullptr);
  std::map<std::string, wmi_test::Row> rows;
  for (const auto& row : Rows(*group)) rows.emplace(row.text("Pid"), row);

  // The test's processes: pid, parent, command line; the shell's children found through ps.
  struct Mine {
    std::string pid, parent, command;
  };
  const std::string me = std::to_string(getpid());
  std::vector<Mine> mine = {{std::to_string(sleeper.pid()), me, "sleep 30"},
                            {shell_pid, me, "sh -c sleep 31 & sleep 32 & echo ready; wait"}};
  for (const auto& [pid, line] : *listed)
    if (line.ppid == shell_pid) mine.push_back({pid, shell_pid, ""});
  ASSERT_EQ(mine.size(), 4u) << "the shell's two sleeps";
  for (const Mine& process : mine) {
    SCOPED_TRACE(process.pid);
    auto row = rows.find(process.pid);
    ASSERT_NE(row, rows.end());
    const PsLine& line = listed->at(process.pid);
    EXPECT_EQ(row->second.name, "Win32_Process.Handle=\"" + process.pid + "\"");
    EXPECT_EQ(row->second.text("Parent"), process.parent);
    EXPECT_EQ(row->second.text("Parent"), line.ppid);
    EXPECT_EQ(row->second.text("Threads"), "1");
    EXPECT_EQ(row->second.text("Name"), line.name);
    if (!process.command.empty()) EXPECT_EQ(row->second.text("Command"), process.command);
    EXPECT_EQ(row->second.text("Started").size(), 16u)
        << "the CIM date-time becomes the time stamp";
    EXPECT_GT(row->second.value("Memory")->getMetricValueU64(), 0u);
  }
  std::vector<std::string> sleeps;
  for (size_t i = 2; i < mine.size(); ++i) sleeps.push_back(rows.at(mine[i].pid).text("Command"));
  std::sort(sleeps.begin(), sleeps.end());
  EXPECT_EQ(sleeps, (std::vector<std::string>{"sleep 31", "sleep 32"}));
  EXPECT_EQ(group->getPerfErrorCode(), 0);
}

}  // namespace
}  // namespace gnxhost
