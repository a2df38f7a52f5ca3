// The provider as its host uses it over this machine's data: Processor rows through the
// interface against mpstat over the same interval, and a Process sample that shows a
// started process and loses it when it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "counter_host/counter_host.h"
#include "qcom/com.h"
#include "qfn/bytes.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qwdcounters/qwdcounters.h"

namespace {

// The host double over a registry of the case's own.
struct Host : counter_host::Host {
  // The base gets the case's directory and is fully built before the member below is initialised,
  // so get() runs on a finished host.
  Host() : counter_host::Host(qtest::TestCaseRoot()) {}
  IQwdKounter* kounter = get();
};

// mpstat's busy share per processor, "all" for the total.
std::map<std::string, double> MpstatBusy(const std::string& output) {
  std::map<std::string, double> busy;
  std::istringstream lines(output);
  std::vector<std::string> header;
  for (std::string line; std::getline(lines, line);) {
    // Only the summary at the end is read. Its header line starts with "Average:" too, which puts
    // "CPU" and the processor names in the second field.
    if (line.rfind("Average:", 0) != 0) continue;
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() > 1 && fields[1] == "CPU") {
      header = fields;
      continue;
    }
    // A line before the header, or of another width, is skipped, so that fields[i] belongs to
    // header[i].
    if (header.empty() || fields.size() != header.size()) continue;
    // Waiting for I/O counts as idle: 90.00 idle and 2.50 waiting leave 7.50 busy.
    double idle = 0;
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == "%idle" || header[i] == "%iowait") idle += std::stod(fields[i]);
    busy[fields[1]] = 100 - idle;
  }
  return busy;
}

TEST(Host, ProcessorRowsAgreeWithMpstatOverTheSameInterval) {
  Host host;
  ASSERT_NE(host.kounter, nullptr);
  // Samplings every 2 s; mpstat starts right after the first and measures 2 s.
  ASSERT_EQ(host.kounter->Initialize(2, 0, ""), qcom::S_OK);
  uintptr_t handle = 0;
  // A row is 28 bytes: the value as a double at 0, the time stamp in 16 bytes at 8 and the row
  // number in 4 bytes at 24. The offsets read below depend on these strings.
  ASSERT_EQ(
      host.kounter->CreateSample("1 0 1 Processor(1 % Processor Time)", "28 8", "0", "1", "100",
                                 "2 _TIMESTAMP_,_ROW_", "16 4", "8 24", 0, 0, 0, 0, &handle),
      qcom::S_OK);
  std::vector<uint8_t> first = host.Rows(handle);
  ASSERT_FALSE(first.empty());
  auto mpstat =
      qtest::RunProgram({"/usr/bin/env", "LC_ALL=C", "mpstat", "-P", "ALL", "2", "1"}, "", 30);
  ASSERT_TRUE(mpstat) << "mpstat (sysstat) did not run";
  // The rows of the next sampling, 2 s after the first: another time stamp.
  std::vector<uint8_t> rows;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The sizes are compared first, so memcmp never reads an empty or shorter result. The first
  // row's time stamp is enough to tell one sampling from the next.
  do {
    rows = host.Rows(handle);
    if (rows.size() == first.size() && std::memcmp(rows.data() + 8, first.data() + 8, 16) != 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  ASSERT_NE(std::memcmp(rows.data() + 8, first.data() + 8, 16), 0) << "no second sampling";
  std::map<std::string, double> busy = MpstatBusy(*mpstat);
  // One row per processor and one for the total: four processors give 5 rows, 140 bytes.
  ASSERT_EQ(rows.size() / 28, busy.size()) << *mpstat;
  for (size_t row = 0; row < rows.size() / 28; ++row) {
    const uint8_t* at = rows.data() + 28 * row;
    SCOPED_TRACE(row);
    EXPECT_EQ(qfn::LoadLE32(at + 24), row + 1);
    double value;
    std::memcpy(&value, at, 8);
    // The total comes last. Of 5 rows, 0 to 3 are looked up as "0" to "3" and row 4 as "all".
    std::string name = row + 1 < rows.size() / 28 ? std::to_string(row) : "all";
    // Checked before the lookup below, which would insert a 0 for a missing name.
    ASSERT_TRUE(busy.count(name));
    // Two percentage points of slack, since the two intervals do not start and end at the same
    // instant.
    EXPECT_NEAR(value, busy[name], 2.0);
  }
}

// Works only for a sample whose row is a single 4-byte process id, as the one created below.
bool HasProcess(Host& host, uintptr_t handle, pid_t pid) {
  std::vector<uint8_t> rows = host.Rows(handle);
  for (size_t at = 0; at + 4 <= rows.size(); at += 4)
    if (static_cast<pid_t>(qfn::LoadLE32(rows.data() + at)) == pid) return true;
  return false;
}

// Polls every 100 ms and gives up after 15 s, which leaves room for many samplings at the 1 s
// interval used below.
bool Eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(Host, AProcessSampleShowsAStartedSleepAndLosesItWhenItEnds) {
  Host host;
  ASSERT_NE(host.kounter, nullptr);
  ASSERT_EQ(host.kounter->Initialize(1, 0, ""), qcom::S_OK);
  uintptr_t handle = 0;
  ASSERT_EQ(host.kounter->CreateSample("1 0 1 Process(1 ID Process)", "4 4", "0", "1", "5", nullptr,
                                       nullptr, nullptr, 0, 0, 0, 0, &handle),
            qcom::S_OK);
  // Held by pointer so that the test can end it midway. Its 60 s outlast both waits of 15 s, so it
  // does not end by itself while the test is looking.
  auto sleeper = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{"sleep", "60"});
  ASSERT_TRUE(sleeper->started());
  // Kept apart, because the second wait needs the id after the child object is gone.
  pid_t pid = sleeper->pid();
  EXPECT_TRUE(Eventually([&] { return HasProcess(host, handle, pid); })) << "sleep never showed";
  sleeper.reset();  // killed and reaped
  EXPECT_TRUE(Eventually([&] { return !HasProcess(host, handle, pid); })) << "sleep stayed";
}

}  // namespace
