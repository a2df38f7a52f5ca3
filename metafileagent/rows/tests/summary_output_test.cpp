// The rows of an ended interval: groups of equal keys over the whole key area, their
// occurrences and totals held to their range, the totals row, the zero rows of a batch,
// and the next interval begun with the newest row.
#include "xdpudp/summary_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "summary_fixture.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::Row;
using xdpudp::testing::SummaryTest;

// The tests here fill a source's summary array through AddRow, end the interval either with a row
// of a later stamp or by setting EndBatchSummary, and compare the rows that Output decodes from
// the link's requests. Groups keeps the order in which the rows were sent, so comparing its result
// checks the sorting and the counting at once. In the stamps the time of day follows the first
// seven digits: 1261219105000000 is 10:50:00.000.
class SummaryOutput : public SummaryTest {
 protected:
  // The (key text, occurrences) of the rows, in order.
  static std::vector<std::pair<std::string, int64_t>> Groups(const std::vector<Row>& rows,
                                                             const std::string& key) {
    std::vector<std::pair<std::string, int64_t>> groups;
    for (const Row& row : rows) groups.push_back({Text(row, key), Number(row, "_Occurrences")});
    return groups;
  }
};

TEST_F(SummaryOutput, EqualKeysAreCountedAndTheNewestRowBeginsTheNextInterval) {
  TableEntry* table = SummaryTable("T", {"Host:D:8:1", "Bytes:C:-:-1"}, 300);
  SourceEntry* source = table->pSE;
  const char* keys[] = {"B", "A", "B", "C", "A"};
  int bytes = 1;
  // The running number gives B the values 1 and 3, A 2 and 5, and C 4, so each group has a
  // different total and a row added to the wrong group shows up.
  for (const char* key : keys)
    ASSERT_TRUE(
        AddRow(source, "1261219105000000", {{"Host", key}, {"Bytes", std::to_string(bytes++)}}));
  // All five rows carry 10:50:00, so nothing has yet passed the 300 seconds of the interval.
  EXPECT_EQ(xdpudp::CheckDataSummaryReady(source), 0);
  // 10:56:00 is 360 seconds after the first row, which ends the interval. This row is not part of
  // it and must be missing from the groups below.
  ASSERT_TRUE(AddRow(source, "1261219105600000", {{"Host", "Z"}, {"Bytes", "100"}}));
  ASSERT_EQ(xdpudp::CheckDataSummaryReady(source), 1);
  std::vector<Row> rows = Output(source);
  using Groups = std::vector<std::pair<std::string, int64_t>>;
  EXPECT_EQ(SummaryOutput::Groups(rows, "Host"), (Groups{{"A", 2}, {"B", 2}, {"C", 1}}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Number(rows[0], "Bytes"), 2 + 5);
  EXPECT_EQ(Number(rows[1], "Bytes"), 1 + 3);
  EXPECT_EQ(Number(rows[2], "Bytes"), 4);
  EXPECT_EQ(Number(rows[0], "_Interval_Unit"), 300);
  EXPECT_EQ(Text(rows[0], "_LocalTimeStamp"), "1261219105000000");
  EXPECT_EQ(Text(rows[0], "_Interval_Unit_Name"), "5 Minute(s)");
  // The late row has to survive the output as the only row of the array. Its key area comes first
  // in the row, so the array's first byte is the Z of Host.
  EXPECT_EQ(source->SMB->ArrayDataSize, 1);
  EXPECT_EQ(std::string(source->SMB->SummaryArray, 1), "Z");
  EXPECT_STREQ(source->SMB->BeginTimeStamp, "1261219105600000");
  // The next interval starts at the late row's own time, not at 10:55:00 where the last one ended.
  // In seconds of the day that is 39360 + 300 = 39660.
  EXPECT_EQ(source->SMB->IntervalEndTime, 10 * 3600 + 56 * 60 + 300);
}

// The last argument of SummaryTable asks for the totals row, which comes after the groups and so
// stands at index 3.
TEST_F(SummaryOutput, TotalsRowFollowsTheGroupsWithTheirCount) {
  TableEntry* table = SummaryTable("T", {"Host:D:8:1"}, 300, 0, 1);
  SourceEntry* source = table->pSE;
  for (const char* key : {"B", "A", "B", "C", "A"})
    ASSERT_TRUE(AddRow(source, "1261219105000000", {{"Host", key}}));
  ASSERT_TRUE(AddRow(source, "1261219105600000", {{"Host", "Z"}}));
  std::vector<Row> rows = Output(source);
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Text(rows[i], "_Summary_Total"), "N");
    EXPECT_EQ(Number(rows[i], "_Total_Summary_Rows"), 0);
  }
  EXPECT_EQ(Text(rows[3], "_Summary_Total"), "Y");
  // The count is that of the groups A, B and C, not of the five rows added, and the row for Z
  // belongs to the next interval.
  EXPECT_EQ(Number(rows[3], "_Total_Summary_Rows"), 3);
  EXPECT_EQ(Number(rows[3], "_Interval_Unit"), 300);
}

// Two rows are already enough to pass either maximum: 2 x 8333333333333333333 exceeds
// 9223372036854775807, and 2 x 20000 exceeds 32767. The third row shows that a held total stays
// where it is instead of wrapping, while the occurrences still go up.
TEST_F(SummaryOutput, TotalsBeyondTheirRangeAreHeldAtTheMaximum) {
  TableEntry* table = SummaryTable("T", {"Host:D:8:1", "Big:&:-:-1", "Small:S:-:-1"}, 300);
  SourceEntry* source = table->pSE;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(AddRow(source, "1261219105000000",
                       {{"Host", "a"}, {"Big", "8333333333333333333"}, {"Small", "20000"}}));
  // The rows share one stamp, so no later row ends the interval; the flag makes the link write it
  // out anyway. The link resets the flag, as the last check of this test expects.
  source->EndBatchSummary = 1;
  std::vector<Row> rows = Output(source);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Text(rows[0], "Big"), "9223372036854775807");
  EXPECT_EQ(Number(rows[0], "Small"), 32767);
  EXPECT_EQ(Number(rows[0], "_Occurrences"), 3);
  EXPECT_EQ(source->SMB->ArraySize, 0);  // the batch ended
  EXPECT_EQ(source->EndBatchSummary, 0);
}

// In binary, 256 and 512 differ in a single byte and their other bytes are zero, so a comparison
// that stopped at a zero byte could merge them. The row with Wide 256 shares its Port with two
// others and checks that the second key also separates groups.
TEST_F(SummaryOutput, BinaryKeysWithZeroBytesStayApart) {
  TableEntry* table = SummaryTable("T", {"Port:C:-:1", "Wide:&:-:2"}, 300);
  SourceEntry* source = table->pSE;
  struct Key {
    const char* port;
    const char* wide;
  } keys[] = {{"256", "1"}, {"512", "1"}, {"256", "1"}, {"256", "256"}, {"512", "1"}};
  for (const Key& k : keys)
    ASSERT_TRUE(AddRow(source, "1261219105000000", {{"Port", k.port}, {"Wide", k.wide}}));
  source->EndBatchSummary = 1;
  std::vector<Row> rows = Output(source);
  std::vector<std::tuple<int64_t, std::string, int64_t>> groups;
  for (const Row& r : rows)
    groups.emplace_back(Number(r, "Port"), Text(r, "Wide"), Number(r, "_Occurrences"));
  // Sorting makes the check independent of the order in which the groups of binary keys were sent.
  std::sort(groups.begin(), groups.end());
  using G = std::vector<std::tuple<int64_t, std::string, int64_t>>;
  EXPECT_EQ(groups, (G{{256, "1", 2}, {256, "256", 1}, {512, "1", 2}}));
}

TEST_F(SummaryOutput, LocaleThatCannotBeFoundStillSortsAndCountsByBytes) {
  TableEntry* table = SummaryTable("T", {"Name:U:8:1"}, 300);
  SourceEntry* source = table->pSE;
  // The eight bytes hold the five characters of the locale name and its terminator.
  source->pLocale = static_cast<char*>(QAV0_GetStorage(8));
  strcpy(source->pLocale, "zz_ZZ");
  for (const char* key : {"b", "a", "b", "c", "a", "b"})
    ASSERT_TRUE(AddRow(source, "1261219105000000", {{"Name", key}}));
  source->EndBatchSummary = 1;
  using Groups = std::vector<std::pair<std::string, int64_t>>;
  EXPECT_EQ(SummaryOutput::Groups(Output(source), "Name"), (Groups{{"a", 2}, {"b", 3}, {"c", 1}}));
}

// The accented word is added twice and must form one group of 2, next to but apart from the
// unaccented word. Its umlaut takes two bytes, so the word has six and fits the key's eight.
TEST_F(SummaryOutput, CollationOrdersUtf8KeysOfTheLocale) {
  TableEntry* table = SummaryTable("T", {"Name:U:8:1"}, 300);
  SourceEntry* source = table->pSE;
  source->pLocale = static_cast<char*>(QAV0_GetStorage(8));
  strcpy(source->pLocale, "de_DE");
  source->pCodepage = static_cast<char*>(QAV0_GetStorage(8));
  strcpy(source->pCodepage, "UTF-8");
  for (const char* key : {"Zebra", "\xC3\x84pfel", "Apfel", "\xC3\x84pfel"})
    ASSERT_TRUE(AddRow(source, "1261219105000000", {{"Name", key}}));
  source->EndBatchSummary = 1;
  using Groups = std::vector<std::pair<std::string, int64_t>>;
  // In byte order the umlaut (0xC3) would follow "Zebra".
  EXPECT_EQ(SummaryOutput::Groups(Output(source), "Name"),
            (Groups{{"Apfel", 1}, {"\xC3\x84pfel", 2}, {"Zebra", 1}}));
}

// Without a key attribute each hour makes a single group. The rows at 09:10 and 09:20 fall in hour
// 9, and the one at 11:10 ends that hour and starts hour 11.
TEST_F(SummaryOutput, KeylessBatchWritesZeroRowsForTheHoursWithoutData) {
  TableEntry* table = SummaryTable("T", {"Bytes:C:-:-1"}, 3600, 1);
  SourceEntry* source = table->pSE;
  ASSERT_TRUE(AddRow(source, "1261219091000000", {{"Bytes", "5"}}));
  ASSERT_TRUE(AddRow(source, "1261219092000000", {{"Bytes", "6"}}));
  ASSERT_TRUE(AddRow(source, "1261219111000000", {{"Bytes", "7"}}));
  ASSERT_EQ(xdpudp::CheckDataSummaryReady(source), 1);
  std::vector<Row> first = Output(source);
  // Hour 10 had no data either, but a later row ending an interval adds no zero row; those come
  // only with the end of the batch.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(Number(first[0], "_Occurrences"), 2);
  EXPECT_EQ(Number(first[0], "_Interval"), 9);
  EXPECT_EQ(Number(first[0], "Bytes"), 11);
  source->EndBatchSummary = 1;
  std::vector<Row> rows = Output(source);
  ASSERT_FALSE(rows.empty());
  // The row with data is sent first, so the zero rows begin at index 1.
  EXPECT_EQ(Number(rows[0], "_Interval"), 11);
  EXPECT_EQ(Number(rows[0], "_Occurrences"), 1);
  std::vector<int64_t> zeroHours;
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(Number(rows[i], "_Occurrences"), 0);
    EXPECT_EQ(Number(rows[i], "Bytes"), 0);
    zeroHours.push_back(Number(rows[i], "_Interval"));
  }
  std::vector<int64_t> expected;
  // The zero rows run from hour 1 to hour 23 without the two hours that had data, which makes 21
  // rows.
  for (int h = 1; h <= 23; ++h)
    if (h != 9 && h != 11) expected.push_back(h);
  EXPECT_EQ(zeroHours, expected);
  // A zero row is stamped with the start of its own hour, here 01:00:00 on the day of the data.
  EXPECT_EQ(Text(rows[1], "_LocalTimeStamp"), "1261219010000000");
}

TEST_F(SummaryOutput, IntervalNotEndedSendsNothing) {
  TableEntry* table = SummaryTable("T", {"Host:D:8:1"}, 300);
  SourceEntry* source = table->pSE;
  ASSERT_TRUE(AddRow(source, "1261219105000000", {{"Host", "a"}}));
  // Output queues the source although its interval is still open. The link must then put the
  // source back to active and keep the row for a later output.
  EXPECT_TRUE(Output(source).empty());
  EXPECT_EQ(source->SourceState, QAVP_Active);
  EXPECT_EQ(source->SMB->ArrayDataSize, 1);
}

}  // namespace
