// Records of real monitored files: long lines, line ends, record sets by delimiter line,
// count, NEW and END rules, and a file that grows while it is read.
#include <chrono>

#include "monitor_file_fixture.h"

namespace xdpudp::testing {
namespace {

using MonitorRecordsTest = MonitorFileTest;
using Records = std::vector<std::string>;

TEST_F(MonitorRecordsTest, LongLinesGiveOneRecordOfTheirFirstBytes) {
  std::string path = Path("long.log");
  // With the 400-byte buffer a record has room for 399 characters and a terminator, so both long
  // lines are cut, one ending in "\n" and one in "\r\n".
  Write(path, std::string(500, 'a') + "\nnext\n" + std::string(1000, 'b') + "\r\nlast\n");
  Open(path);
  auto first = Next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, std::string(399, 'a'));
  EXPECT_EQ(ignore_, 1);
  EXPECT_EQ(Next(), "next");  // the rest of the long line is dropped, never a row
  EXPECT_EQ(ignore_, 0);
  EXPECT_EQ(Next(), std::string(399, 'b'));
  EXPECT_EQ(Next(), "last");  // a 1,000-byte line gives one record, not two
  EXPECT_EQ(Next(), std::nullopt);
  // In pieces of at most 399 bytes, the 501 bytes of the first line take 2 reads, "next" takes 1,
  // the 1,002 bytes of the third line take 3 and "last" takes 1: together 7.
  EXPECT_EQ(count_, 7) << "every piece read counts as a line";
}

TEST_F(MonitorRecordsTest, LineEndsAndEmptyLines) {
  std::string path = Path("ends.log");
  Write(path, "\n\none\r\n  \ntwo\n" + std::string(300, 'x'));
  Open(path);
  // Empty lines give no record, while a line of two blanks does. The carriage return goes with the
  // line end.
  EXPECT_EQ(All(), (Records{"one", "  ", "two", std::string(300, 'x')}));
  EXPECT_EQ(ignore_, 0) << "a last line without its end is whole, not cut";
}

TEST_F(MonitorRecordsTest, AGrowingFileIsReadOnAfterItsEnd) {
  std::string path = Path("grow.log");
  Write(path, "1\n");
  Open(path);
  EXPECT_EQ(Next(), "1");
  EXPECT_EQ(Next(), std::nullopt);
  // The file stays open, so the reader has to get past the end it has just reported on the same
  // FILE.
  Write(path, "2\n3\n", true);
  EXPECT_EQ(All(), (Records{"2", "3"}));
}

TEST_F(MonitorRecordsTest, DelimiterLineEndsASet) {
  // A count of 100 is far above the lines written, which leaves the delimiter line as the thing
  // that ends a set.
  Info(100)->pDlmRecordString = Text("----");
  EndDelimiter(";");
  std::string path = Path("sets.log");
  Write(path, "a\nb\n----\nc;\nd\n----\ne\n");
  Open(path);
  EXPECT_EQ(Next(), "a;b");
  EXPECT_EQ(Next(), "c;d") << "no second delimiter after a line that ends with one";
  auto start = std::chrono::steady_clock::now();
  // No "----" follows "e", so the set stays open until the one-second wait runs out. The 900 ms
  // below leave some room for timer differences.
  EXPECT_EQ(Next(1), "e") << "an open set at the end is returned after the wait";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(MonitorRecordsTest, BeginRuleSplitsSetsAndDropsWhatComesFirst) {
  Info(10);
  EndDelimiter("|");
  Rule("NEW(0,==,START");
  std::string path = Path("new.log");
  Write(path, "junk 1\njunk 2\nSTART a\nx\nSTART b\ny\nz\n");
  Open(path);
  // A NEW rule ends a set when the next START line is read. That line already belongs to the
  // following set, so it has to be kept for the next call.
  EXPECT_EQ(Next(), "START a|x");
  EXPECT_EQ(Next(), "START b|y|z");
  // No START line follows the second set; it was closed by the end of the file, which turns this
  // switch on.
  EXPECT_EQ(source_->RecordSetCompareRule->EndOfFile, 1);
  EXPECT_EQ(Next(), std::nullopt) << "the end-of-file switch stops reading until cleared";
}

TEST_F(MonitorRecordsTest, EndRuleCompletesASetWithItsLine) {
  Info(10);
  EndDelimiter(",");
  Rule("END(0,==,DONE");
  std::string path = Path("end.log");
  Write(path, "h\ni\nj\nDONE\nk\n");
  Open(path);
  auto start = std::chrono::steady_clock::now();
  // An END line completes the set at once. The call allows a wait of 5 seconds, so finishing
  // within one shows that none of it was used.
  EXPECT_EQ(Next(5), "h,i,j,DONE");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(MonitorRecordsTest, CountedSetsEndWhenTheFieldsAreThere) {
  Info(5);
  EndDelimiter(";");
  // "a;b;" brings two fields and "c;" the third, so the first set ends after two lines although
  // five are allowed. "d;e;f;" has all three on one line.
  table_->PlainAttrCount = 3;
  std::string path = Path("fields.log");
  Write(path, "a;b;\nc;\nd;e;f;\n");
  Open(path);
  EXPECT_EQ(Next(), "a;b;c;");
  EXPECT_EQ(Next(), "d;e;f;");
}

TEST_F(MonitorRecordsTest, AnOverlongSetIsCutAndTheRestDropped) {
  SetBufferSize(100);
  Info(3);
  EndDelimiter(";");
  Rule("END(0,==,DONE");
  std::string path = Path("overflow.log");
  Write(path, std::string(60, 'p') + "\n" + std::string(60, 'q') + "\nDONE\nnext\n");
  Open(path);
  auto set = Next();
  ASSERT_TRUE(set.has_value());
  // The 99 characters are 60 of 'p', the delimiter and the first 38 of 'q'. The other 22 and the
  // DONE line are dropped, and reading resumes behind the set.
  EXPECT_EQ(set->size(), 99u);
  EXPECT_EQ(set->substr(0, 61), std::string(60, 'p') + ";");
  EXPECT_EQ(Next(), "next");
}

TEST_F(MonitorRecordsTest, CopyModeCountsASetAsOneRecord) {
  io_->FileMode = 'C';
  Info(3);
  std::string path = Path("copy.log");
  Write(path, "1\n2\n3\n4\n5\n6\n");
  Open(path);
  EndDelimiter(" ");
  EXPECT_EQ(Next(), "1 2 3");
  // Three lines were read but the count rises by one; in mode 'T' it counts lines.
  EXPECT_EQ(count_, 1);
  EXPECT_EQ(Next(), "4 5 6");
  EXPECT_EQ(count_, 2);
}

TEST_F(MonitorRecordsTest, MissingPiecesGiveNoRecord) {
  int32_t count = 0;
  int32_t ignore = 0;
  char data[16];
  EXPECT_EQ(QAVP_ReadMonitorFileDataRecord(nullptr, data, &count, &ignore, 0), nullptr);
  // Only the link is removed: io_ still holds the entry, and the link is put back for the last
  // check.
  source_->pIOEntry = nullptr;
  EXPECT_EQ(QAVP_ReadMonitorFileDataRecord(source_, data, &count, &ignore, 0), nullptr);
  source_->pIOEntry = io_;
  EXPECT_EQ(Next(), std::nullopt) << "no open file";
}

}  // namespace
}  // namespace xdpudp::testing
