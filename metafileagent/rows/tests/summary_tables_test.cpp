// Summary intervals: the normalised interval, the interval's end from its first row, the
// 5 % rule, rows without a key value, and the interval names; rows carry their engine
// time stamps, so every case runs on a fixed clock.
#include "xdpudp/summary_tables.h"

#include <gtest/gtest.h>

#include "summary_fixture.h"
#include "xdpudp/summary_output.h"

namespace {

using xdpudp::testing::Row;
using xdpudp::testing::SummaryTest;

TEST(SummaryInterval, IsHeldToTheRangeAndRoundedToADivisorOfTheHourOrDay) {
  struct Case {
    int given, expected;
  } cases[] = {{420, 600},    {660, 720},     {1000, 1200},   {2400, 1800}, {130, 130},
               {4000, 43200}, {18000, 21600}, {50000, 86400}, {30, 60},     {100000, 86400},
               {7200, 7200},  {3600, 3600},   {300, 300},     {0, 300},     {-5, 300}};
  for (const Case& c : cases)
    EXPECT_EQ(xdpudp::NormalizeSummaryInterval(c.given), c.expected) << c.given;
}

TEST(SummaryInterval, BlockTakesTheStatusLimitOfItsInterval) {
  for (auto [interval, limit] : {std::pair{60, 59}, {3600, 23}, {86400, 31}, {300, 0}}) {
    SummaryManagementBlock* block =
        xdpudp::CreateSummaryManagementBlock(nullptr, interval, 0, 0, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->IntervalStatusLimit, limit) << interval;
    EXPECT_STREQ(block->BeginTimeStamp, "0000000000000000");
    EXPECT_EQ(block->LastResyncHour, -1);
    xdpudp::ReleaseSummaryManagementBlock(block);
  }
  xdpudp::ReleaseSummaryManagementBlock(nullptr);
}

class SummaryTables : public SummaryTest {};

TEST_F(SummaryTables, DefinitionAddsColumnsAndOrdersTheSummarySequence) {
  TableEntry* table = SummaryTable("T", {"Host:D:16:1", "Detail:D:16", "Bytes:C:-:-1"}, 300, 0, 1);
  SourceEntry* source = table->pSE;
  std::vector<std::string> sequence;
  for (AttributeEntry* a = source->pSummaryATR; a != nullptr; a = a->pNextSummary)
    sequence.push_back(a->AttrName);
  EXPECT_EQ(sequence,
            (std::vector<std::string>{"Host", "_Interval_Unit", "_Interval", "_Occurrences",
                                      "_LocalTimeStamp", "_Date_Time", "_Interval_Unit_Name",
                                      "_Total_Summary_Rows", "_Summary_Total", "Bytes"}));
  EXPECT_EQ(Find(source, "Detail")->AttrAccessible, 0);
  SummaryManagementBlock* b = source->SMB;
  EXPECT_EQ(b->SummaryKeyDataWidth, 17);  // 16 of the key and the terminating 0
  EXPECT_EQ(b->SummaryTotalWidth, 4);
  EXPECT_EQ(b->SummaryArrayWidth, 21);
  EXPECT_EQ(b->TotalSumAttr, 1);
}

TEST_F(SummaryTables, IntervalEndsAtTheHourOrAfterTheIntervalAndByTheFivePercentRule) {
  struct Case {
    const char* first;
    int end;            // second of the day
    const char* later;  // a later row of the same hour
    int ready;
  } cases[] = {
      {"1261219105800000", 10 * 3600 + 3599, "1261219105950000", 1},  // 9 s left < 15 s
      {"1261219105800000", 10 * 3600 + 3599, "1261219105830000", 0},
      {"1261219105000000", 10 * 3600 + 55 * 60, "1261219105300000", 0},
      {"1261219105000000", 10 * 3600 + 55 * 60, "1261219105501000", 1},  // past the end
      {"1261219105000000", 10 * 3600 + 55 * 60, "1261220105100000", 1},  // another day
  };
  for (const Case& c : cases) {
    TableEntry* table = SummaryTable("T", {"Host:D:8:1"}, 300);
    SourceEntry* source = table->pSE;
    ASSERT_TRUE(AddRow(source, c.first, {{"Host", "a"}}));
    EXPECT_EQ(source->SMB->IntervalEndTime, c.end) << c.first;
    EXPECT_EQ(xdpudp::CheckDataSummaryReady(source), 0) << c.first;
    ASSERT_TRUE(AddRow(source, c.later, {{"Host", "a"}}));
    EXPECT_EQ(xdpudp::CheckDataSummaryReady(source), c.ready) << c.later;
  }
}

TEST_F(SummaryTables, RowWithoutItsKeyValueIsNotSummarised) {
  TableEntry* table = SummaryTable("T", {"Host:D:8:1", "Port:C:-:2"}, 300);
  SourceEntry* source = table->pSE;
  EXPECT_FALSE(AddRow(source, "1261219105000000", {{"Port", "80"}}));
  EXPECT_EQ(source->SMB->ArrayDataSize, 0);
  EXPECT_TRUE(AddRow(source, "1261219105000000", {{"Host", "a"}, {"Port", "80"}}));
  EXPECT_EQ(source->SMB->ArrayDataSize, 1);
}

TEST_F(SummaryTables, ArrayGrowsPastItsAllocationUnit) {
  TableEntry* table = SummaryTable("T", {"Host:D:8:1"}, 300);
  SourceEntry* source = table->pSE;
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(AddRow(source, "1261219105000000", {{"Host", std::to_string(i % 7)}}));
  EXPECT_EQ(source->SMB->ArrayDataSize, 1000);
  EXPECT_GE(source->SMB->ArraySize, 1000);
}

TEST_F(SummaryTables, TwoHourIntervalOnANewBlockEndsAtOnceAndCarriesItsRowOver) {
  TableEntry* table = SummaryTable("T", {"Host:D:8:1"}, 7200);
  SourceEntry* source = table->pSE;
  ASSERT_TRUE(AddRow(source, "1261219103000000", {{"Host", "a"}}));
  EXPECT_EQ(source->SMB->IntervalEndTime, 0);
  EXPECT_EQ(xdpudp::CheckDataSummaryReady(source), 1);
  std::vector<Row> rows = Output(source);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Number(rows[0], "_Occurrences"), 1);
  EXPECT_EQ(Text(rows[0], "Host"), "a");
  EXPECT_EQ(source->SMB->ArrayDataSize, 1);
  EXPECT_EQ(source->SMB->IntervalEndTime, 10 * 3600 + 30 * 60 + 7200);
}

TEST_F(SummaryTables, IntervalNamesByIntervalAndHour) {
  struct Case {
    int interval;
    const char* stamp;
    const char* name;
  } cases[] = {{3600, "1261219000000000", "0 AM"},       {3600, "1261219120000000", "12 PM"},
               {3600, "1261219130000000", "1 PM"},       {3600, "1261219110000000", "11 AM"},
               {300, "1261219130000000", "5 Minute(s)"}, {7200, "1261219130000000", ""}};
  TableEntry* table = SummaryTable("T", {"Host:D:8:1"}, 300);
  AttributeEntry* name = Find(table->pSE, "_Interval_Unit_Name");
  for (const Case& c : cases) {
    SummaryManagementBlock* block =
        xdpudp::CreateSummaryManagementBlock(nullptr, c.interval, 0, 0, 0);
    xdpudp::LoadIntervalNameToAttr(block, name, c.stamp);
    std::string text(name->AttrValue, static_cast<size_t>(name->ActualAttrValueSize));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, c.name) << c.interval << " " << c.stamp;
    xdpudp::ReleaseSummaryManagementBlock(block);
  }
}

TEST(SummaryCalendar, DaysOfTheMonthFollowTheGregorianCalendar) {
  EXPECT_EQ(xdpudp::DaysInMonth(124, 2), 29);  // 2024
  EXPECT_EQ(xdpudp::DaysInMonth(125, 2), 28);
  EXPECT_EQ(xdpudp::DaysInMonth(200, 2), 28);  // 2100 is no leap year
  EXPECT_EQ(xdpudp::DaysInMonth(100, 2), 29);  // 2000 is
  EXPECT_EQ(xdpudp::DaysInMonth(126, 4), 30);
  EXPECT_EQ(xdpudp::DaysInMonth(126, 12), 31);
}

}  // namespace
