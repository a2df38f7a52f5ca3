// The scheduler's summary pass on the test clock: an interval written once it has lasted
// its length since its latest row (or 300 s in batch mode), force mode ending intervals
// by the clock and once at the top of the hour, and dp_offline starting a summary afresh.
#include "xdpudp/summary_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <string>
#include <vector>

#include "summary_fixture.h"
#include "xdpudp/scheduler_steps.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::Row;
using xdpudp::testing::SummaryTest;

std::atomic<time_t> clock_now{0};
struct timespec TestClock() {
  return {clock_now.load(), 0};
}

// The local time of a fixed day at h:m:s.
time_t At(int hour, int minute, int second = 0) {
  struct tm local {};
  local.tm_year = 126;
  local.tm_mon = 11;
  local.tm_mday = 14;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return mktime(&local);
}

class SummarySchedule : public SummaryTest {
 protected:
  void SetUp() override {
    SummaryTest::SetUp();
    xdpudp::SetClock(&TestClock);
  }
  void TearDown() override {
    xdpudp::SetClock(nullptr);
    SummaryTest::TearDown();
  }
  // A summarised source of a table of its own, online (Active).
  SourceEntry* Summarised(int interval, int batch = 0, bool force = false) {
    std::string name = "T" + std::to_string(++tables_);
    TableEntry* table = SummaryTable(name.c_str(), {"Host:D:8:1", "Bytes:C:-:-1"}, interval, batch);
    SourceEntry* source = table->pSE;
    if (force) source->SMB->SummaryForceMode = 1;
    QAVP_UpdateSourceEntryState(source, QAVP_Active);
    return source;
  }
  void Row(SourceEntry* source, const char* host, int bytes) {
    ASSERT_TRUE(
        AddRow(source, "1261214101000000", {{"Host", host}, {"Bytes", std::to_string(bytes)}}));
  }
  // One scheduler pass at the time with the scan interval; the rows the link then sent.
  std::vector<xdpudp::testing::Row> Pass(time_t now, int64_t scanInterval = 1) {
    clock_now = now;
    c_.sent.clear();
    handed_ = xdpudp::RequestDueSummaries(c_.anchor(), now, scanInterval);
    if (handed_ > 0) xdpudp::StepLink(c_.comm(), c_.link());
    return SentRows();
  }
  int handed_ = 0;
  int tables_ = 0;
};

TEST_F(SummarySchedule, IntervalIsWrittenOnceItHasLastedSinceItsLatestRow) {
  SourceEntry* source = Summarised(600);
  clock_now = At(10, 10);
  Row(source, "a", 1);
  Row(source, "b", 2);
  Row(source, "a", 3);
  EXPECT_TRUE(Pass(At(10, 19, 59)).empty());
  EXPECT_EQ(handed_, 0);
  std::vector<xdpudp::testing::Row> rows = Pass(At(10, 20));
  EXPECT_EQ(handed_, 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(rows[0], "Host"), "a");
  EXPECT_EQ(Number(rows[0], "_Occurrences"), 2);
  EXPECT_EQ(Number(rows[0], "Bytes"), 4);
  EXPECT_EQ(Text(rows[1], "Host"), "b");
  // The whole interval was written: the block is empty and asks for nothing more.
  EXPECT_EQ(source->EndBatchSummary, 0);
  EXPECT_EQ(source->SMB->ArrayDataSize, 0);
  EXPECT_EQ(source->SMB->LastUpdateTime, 0);
  EXPECT_EQ(source->SourceState, QAVP_Active);
  EXPECT_TRUE(Pass(At(10, 40)).empty());
  EXPECT_EQ(handed_, 0);
}

TEST_F(SummarySchedule, BatchModeWritesAfterTheCheckIntervalAndReadyOrEmptySourcesWait) {
  SourceEntry* source = Summarised(3600, 1);
  EXPECT_TRUE(Pass(At(11, 0)).empty());  // no row yet
  clock_now = At(10, 10);
  Row(source, "a", 1);
  QAVP_UpdateSourceEntryState(source, QAVP_Ready);
  EXPECT_TRUE(Pass(At(10, 16)).empty());  // not online
  QAVP_UpdateSourceEntryState(source, QAVP_Active);
  EXPECT_TRUE(Pass(At(10, 14, 59)).empty());
  std::vector<xdpudp::testing::Row> rows = Pass(At(10, 15));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(Text(rows[0], "Host"), "a");
  EXPECT_EQ(Number(rows[0], "_Occurrences"), 1);
}

// A forced interval starts when the scheduler first sees it and after each output, so it
// is written once per interval, not on every pass; at minute 0 of the hour an interval
// that divides the hour is written once for that hour.
TEST_F(SummarySchedule, ForceModeEndsIntervalsByTheClockAndOnceAtTheTopOfTheHour) {
  SourceEntry* source = Summarised(900, 0, true);
  SummaryManagementBlock* block = source->SMB;
  clock_now = At(10, 10);
  Row(source, "a", 1);
  EXPECT_TRUE(Pass(At(10, 10)).empty());
  EXPECT_EQ(block->ForceSummaryStart, At(10, 10));
  EXPECT_TRUE(Pass(At(10, 24, 59)).empty());
  EXPECT_EQ(Pass(At(10, 25)).size(), 1u);
  EXPECT_EQ(block->ForceSummaryStart, 0);
  for (time_t now = At(10, 25, 1); now < At(10, 40); now += 60) {
    EXPECT_TRUE(Pass(now).empty()) << now - At(10, 25);
    EXPECT_EQ(handed_, 0);
  }
  EXPECT_EQ(block->ForceSummaryStart, At(10, 25, 1));
  EXPECT_EQ(handed_, 0);
  // Every pass at minute 0 of 11 o'clock: one request, for the first of them.
  Pass(At(10, 40, 1));  // the interval that began at 10:25:01
  int requests = 0;
  for (time_t now = At(11, 0); now < At(11, 1); now += 20) {
    Pass(now);
    requests += handed_;
  }
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(block->LastResyncHour, 11);
  EXPECT_EQ(handed_, 0);
}

TEST_F(SummarySchedule, ForcedIntervalEndsEarlyWhenTheNextPassWouldOvershootMore) {
  struct Case {
    int64_t elapsed, scan;
    bool due;
  };
  for (const Case& c : {Case{880, 60, true},    // 20 s short, the next pass 40 s late
                        Case{860, 60, false},   // 40 s short, 20 s late
                        Case{880, 10, false},   // a short scan interval waits
                        Case{895, 16, true},    // 5 s short, 11 s late
                        Case{899, 15, false}})  // 15 s is short enough to wait
  {
    SourceEntry* source = Summarised(900, 0, true);
    source->SMB->ForceSummaryStart = At(10, 10);
    Pass(At(10, 10) + c.elapsed, c.scan);
    EXPECT_EQ(handed_ == 1, c.due) << c.elapsed << " s with a " << c.scan << " s scan";
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);  // out of the later cases' passes
  }
}

TEST_F(SummarySchedule, OfflineStartsTheSummaryAfresh) {
  SourceEntry* source = Summarised(600, 0, true);
  clock_now = At(10, 10);
  Row(source, "a", 1);
  Pass(At(10, 10));
  ASSERT_NE(source->SMB->ForceSummaryStart, 0);
  source->Handle = 0;          // nothing to send: the offline only resets
  source->DataExpireTime = 0;  // expired: the offline is not postponed
  c_.Run(source, QAVP_Inactive);
  SummaryManagementBlock* block = source->SMB;
  EXPECT_EQ(block->ArrayDataSize, 0);
  EXPECT_EQ(block->ArraySize, 0);
  EXPECT_EQ(block->SummaryArray, nullptr);
  EXPECT_EQ(block->LastUpdateTime, 0);
  EXPECT_EQ(block->ForceSummaryStart, 0);
  EXPECT_EQ(block->SummaryForceMode, 0);
  EXPECT_EQ(source->EndBatchSummary, 0);
}

}  // namespace
