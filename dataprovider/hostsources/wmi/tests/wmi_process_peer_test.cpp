// The process class read through a wmi group against ps: every process ps lists before
// and after the collection (kernel workers aside) is a row named by its handle, with the
// same parent and command name (and one thread where ps saw one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "gnxhost/wmi_query_class.h"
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

TEST(WmiProcessPeerTest, ProcessRowsMatchPs) {
  qtest::ChildProcess sleeper({"sleep", "30"});
  ASSERT_TRUE(sleeper.started());
  auto group = std::make_unique<WMIQueryClass>("root\\cimv2", "Win32_Process", "APP", "PROCS");
  for (WMIQueryMetric* metric :
       {Attribute("Pid", "ProcessId"), Attribute("Parent", "ParentProcessId"),
        Attribute("Threads", "ThreadCount"), Attribute("Name", "Name", 1),
        Attribute("Command", "CommandLine", 1), Attribute("Started", "CreationDate", 1),
        Attribute("Memory", "WorkingSetSize", 9)})
    group->addMetric(metric);
  auto before = Ps();
  ASSERT_TRUE(before) << "ps (procps) is needed";
  group->collectData(nullptr);
  auto after = Ps();
  ASSERT_TRUE(after);
  std::map<std::string, wmi_test::Row> rows;
  for (const auto& row : Rows(*group)) rows.emplace(row.text("Pid"), row);
  int compared = 0;
  for (const auto& [pid, line] : *before) {
    auto later = after->find(pid);
    if (later == after->end() || !(later->second == line)) continue;  // changed meanwhile
    // Kernel workers rename themselves by the work they do, faster than two ps runs see.
    if (line.ppid == "2") continue;
    auto row = rows.find(pid);
    ASSERT_NE(row, rows.end()) << "process " << pid << " " << line.name;
    EXPECT_EQ(row->second.name, "Win32_Process.Handle=\"" + pid + "\"");
    EXPECT_EQ(row->second.text("Parent"), line.ppid) << pid;
    // A busy program's threads come and go between two ps runs; a single thread stays so.
    if (line.threads == "1") {
      EXPECT_EQ(row->second.text("Threads"), "1") << pid;
    }
    EXPECT_EQ(row->second.text("Name"), line.name) << pid;
    ++compared;
  }
  EXPECT_GE(compared, 3);
  const auto& mine = rows.at(std::to_string(sleeper.pid()));
  EXPECT_EQ(mine.text("Parent"), std::to_string(getpid()));
  EXPECT_EQ(mine.text("Command"), "sleep 30");
  EXPECT_EQ(mine.text("Started").size(), 16u) << "the CIM date-time becomes the time stamp";
  EXPECT_GT(mine.value("Memory")->getMetricValueU64(), 0u);
  EXPECT_EQ(group->getPerfErrorCode(), 0);
}

}  // namespace
}  // namespace gnxhost
