// Processor, Memory and Process groups against mpstat, sar and pidstat (sysstat), which
// measure the same interval: the groups take one sample just before the tools start and
// one just after they end.
//
// Tolerances: the groups' interval is a few tens of milliseconds longer than the tools'
// (start and end of the tools), and other processes of the machine keep running, so
// shares of processor time may differ by some points; sizes of a process that does not
// allocate are equal up to a page. The cases run with no other test beside them; still, the
// machine's available and committed memory move with its other processes, so the Memory
// group is read both before and after sar and sar's figure must lie within the span of the
// two readings, widened by a share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <iterator>
#include <map>
#include <sstream>

#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_perfmon/query_class.h"
#include "perfmon_fixture.h"
#include "qtest/child_process.h"

namespace gnxhost {
namespace {

using perfmon_test::CounterAttribute;
using perfmon_test::NamedProcesses;
using perfmon_test::Rows;

constexpr double kProcessorPoints = 10.0;   // machine-wide shares, percentage points
constexpr double kProcessPoints = 15.0;     // one process's shares, percentage points
constexpr double kMemoryShare = 0.05;       // available and committed memory, relative
constexpr double kProcessSizeShare = 0.02;  // virtual size and resident set, relative
constexpr int kIntervalSeconds = 2;

// The columns of the heading line that starts with first_column, and of the first later
// line whose words include row_key, as name to value.
std::map<std::string, std::string> Table(const std::string& output, const std::string& first_column,
                                         const std::string& row_key) {
  std::istringstream lines(output);
  std::string line;
  std::vector<std::string> heading;
  std::map<std::string, std::string> row;
  while (std::getline(lines, line)) {
    std::istringstream words_in(line);
    std::vector<std::string> words;
    for (std::string word; words_in >> word;) words.push_back(word);
    auto at = std::find(words.begin(), words.end(), first_column);
    if (at != words.end()) {
      heading.assign(at, words.end());
      continue;
    }
    if (heading.empty() || std::find(words.begin(), words.end(), row_key) == words.end()) continue;
    // The values are the last heading.size() words of the line.
    if (words.size() < heading.size()) continue;
    for (size_t i = 0; i < heading.size(); ++i)
      row[heading[i]] = words[words.size() - heading.size() + i];
    break;
  }
  return row;
}

double Number(const std::map<std::string, std::string>& row, const char* column) {
  auto it = row.find(column);
  return it == row.end() ? -1 : std::atof(it->second.c_str());
}

std::future<std::optional<std::string>> RunTool(std::vector<std::string> arguments) {
  return std::async(std::launch::async,
                    [arguments] { return qtest::RunProgram(arguments, "", 30); });
}

double AsDouble(const ResultMetric* value) {
  if (!value) return -1;
  return value->isNumberDouble() ? value->getMetricValueDouble()
                                 : static_cast<double>(value->getMetricValue64());
}

// The Memory group's counters, with the sar column that reports each and the counter's
// value in sar's unit (kilobytes).
const struct {
  const char* counter;
  const char* sar_column;
  double per_kilobyte;
} kMemoryCounters[] = {{"Available KBytes", "kbavail", 1}, {"Committed Bytes", "kbcommit", 1024}};

// The Memory group's single row, as counter to kilobytes; empty when the row is missing.
std::map<std::string, double> MemoryFigures(const QueryClass& memory) {
  std::map<std::string, double> figures;
  auto rows = Rows(memory);
  if (rows.size() != 1) return figures;
  for (const auto& c : kMemoryCounters)
    figures[c.counter] = AsDouble(rows[0].value(c.counter)) / c.per_kilobyte;
  return figures;
}

class SysstatPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    for (const char* tool : {"mpstat", "pidstat", "sar"})
      ASSERT_TRUE(qtest::RunProgram({tool, "-V"}, "", 10) ||
                  qtest::RunProgram({"sh", "-c", std::string("command -v ") + tool}, "", 10))
          << tool << " (Debian package sysstat) is not installed";
  }
  static std::unique_ptr<QueryClass> Group(const char* object, const char* instance,
                                           std::vector<QueryClassMetric*> counters) {
    auto group = std::make_unique<QueryClass>("APP", "SYSSTAT", object, instance, false,
                                              &localIndexDictionary());
    for (QueryClassMetric* counter : counters) group->addQuery(counter);
    group->start();
    return group;
  }
};

TEST_F(SysstatPeerTest, ProcessorAndMemoryAgreeWithMpstatAndSar) {
  auto processor = Group("Processor", "_Total",
                         {CounterAttribute("% Processor Time", false, 1, 2),
                          CounterAttribute("% User Time", false, 1, 2),
                          CounterAttribute("% Privileged Time", false, 1, 2),
                          CounterAttribute("% Idle Time", false, 1, 2)});
  auto memory = Group("Memory", "*",
                      {CounterAttribute("Available KBytes"), CounterAttribute("Committed Bytes")});
  processor->collectData(nullptr);
  memory->collectData(nullptr);
  // The rows point into the group, which the next collection refreshes: keep the figures.
  auto memory_before = MemoryFigures(*memory);
  auto mpstat = RunTool({"mpstat", "-P", "ALL", std::to_string(kIntervalSeconds), "1"});
  auto sar = RunTool({"sar", "-r", std::to_string(kIntervalSeconds), "1"});
  std::optional<std::string> mpstat_output = mpstat.get();
  std::optional<std::string> sar_output = sar.get();
  processor->collectData(nullptr);
  memory->collectData(nullptr);
  ASSERT_TRUE(mpstat_output) << "mpstat did not run";
  ASSERT_TRUE(sar_output) << "sar did not run";

  SCOPED_TRACE("mpstat said:\n" + *mpstat_output + "sar said:\n" + *sar_output);
  auto all = Table(*mpstat_output, "CPU", "all");
  ASSERT_FALSE(all.empty()) << *mpstat_output;
  auto rows = Rows(*processor);
  ASSERT_EQ(rows.size(), 1u);
  double idle = Number(all, "%idle") + Number(all, "%iowait");
  EXPECT_NEAR(AsDouble(rows[0].value("% Idle Time")), idle, kProcessorPoints);
  EXPECT_NEAR(AsDouble(rows[0].value("% Processor Time")), 100 - idle, kProcessorPoints);
  EXPECT_NEAR(AsDouble(rows[0].value("% User Time")), Number(all, "%usr") + Number(all, "%nice"),
              kProcessorPoints);
  EXPECT_NEAR(AsDouble(rows[0].value("% Privileged Time")),
              Number(all, "%sys") + Number(all, "%irq") + Number(all, "%soft"), kProcessorPoints);

  auto averages = Table(*sar_output, "kbavail", "Average:");
  ASSERT_FALSE(averages.empty()) << *sar_output;
  auto memory_after = MemoryFigures(*memory);
  ASSERT_EQ(memory_before.size(), std::size(kMemoryCounters));
  ASSERT_EQ(memory_after.size(), std::size(kMemoryCounters));
  for (const auto& c : kMemoryCounters) {
    SCOPED_TRACE(c.counter);
    double before = memory_before[c.counter];
    double after = memory_after[c.counter];
    double said = Number(averages, c.sar_column);
    ASSERT_GT(said, 0) << c.sar_column << " missing from sar's output";
    EXPECT_GE(said, std::min(before, after) * (1 - kMemoryShare)) << before << " then " << after;
    EXPECT_LE(said, std::max(before, after) * (1 + kMemoryShare)) << before << " then " << after;
  }
}

TEST_F(SysstatPeerTest, ProcessAgreesWithPidstat) {
  // A shell spinning in a loop under a name of its own.
  NamedProcesses burner("pmburn", 1, "/bin/sh", {"-c", "while :; do :; done"});
  ASSERT_TRUE(burner.started());
  std::string pid = std::to_string(burner[0].pid());
  auto process = Group(
      "Process", "pmburn",
      {CounterAttribute("ID Process", true), CounterAttribute("% Processor Time", false, 1, 2),
       CounterAttribute("% User Time", false, 1, 2), CounterAttribute("Virtual Bytes"),
       CounterAttribute("Working Set"), CounterAttribute("Page Faults/sec", false, 1, 2)});
  process->collectData(nullptr);
  auto pidstat =
      RunTool({"pidstat", "-h", "-u", "-r", "-p", pid, std::to_string(kIntervalSeconds), "1"});
  std::optional<std::string> output = pidstat.get();
  process->collectData(nullptr);
  ASSERT_TRUE(output) << "pidstat did not run";
  auto columns = Table(*output, "PID", pid);
  ASSERT_FALSE(columns.empty()) << *output;

  SCOPED_TRACE("pidstat said:\n" + *output);
  auto rows = Rows(*process);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, pid);
  EXPECT_NEAR(AsDouble(rows[0].value("% Processor Time")), Number(columns, "%CPU"), kProcessPoints);
  EXPECT_NEAR(AsDouble(rows[0].value("% User Time")), Number(columns, "%usr"), kProcessPoints);
  EXPECT_GT(AsDouble(rows[0].value("% Processor Time")), 20) << "the loop keeps a processor busy";
  double vsz = Number(columns, "VSZ"), rss = Number(columns, "RSS");
  EXPECT_NEAR(AsDouble(rows[0].value("Virtual Bytes")) / 1024, vsz, vsz * kProcessSizeShare + 4);
  EXPECT_NEAR(AsDouble(rows[0].value("Working Set")) / 1024, rss, rss * kProcessSizeShare + 4);
  EXPECT_NEAR(AsDouble(rows[0].value("Page Faults/sec")),
              Number(columns, "minflt/s") + Number(columns, "majflt/s"), 10);
}

}  // namespace
}  // namespace gnxhost
