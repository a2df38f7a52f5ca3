// Script output cut into rows: line ends, partial rows and their timer, record sets.
#include "xdpudp/script_output_rows.h"

#include "monitor_file_fixture.h"
#include "xdpudp/file_xml_feed.h"
#include "xdpudp/xml_area.h"

namespace xdpudp::testing {
namespace {

class ScriptOutputRowsTest : public MonitorFileTest {
 protected:
  ScriptOutputRowsTest() {
    target_.source = source_;
    target_.io = io_;
    target_.script = &timer_;
    target_.now = [this] { return now_; };
    target_.deliver = [this](std::string_view row) {
      rows_.emplace_back(row);
      return ScriptRowResult::kSent;
    };
    target_.pace = [this] { ++pauses_; };
  }
  // One piece as the pipe gave it; total is what the pipe reported (-1: the piece's size).
  void Piece(const std::string& bytes, int total = -1) {
    std::vector<char> text(bytes.begin(), bytes.end());
    text.push_back('\0');
    int size = static_cast<int>(bytes.size());
    ASSERT_EQ(QAVP_ProcessScriptOutput(target_, text.data(), &partial_, size,
                                       total < 0 ? size : total, &recCount_),
              1);
  }

  ScriptOutputTarget target_;
  ScriptMonitorEntry timer_{};
  time_t now_ = 1000;
  std::vector<std::string> rows_;
  std::string partial_;
  int32_t recCount_ = 0;
  int pauses_ = 0;
};

using Rows = std::vector<std::string>;

TEST_F(ScriptOutputRowsTest, LineEndsAndEmptyLines) {
  struct Case {
    std::string piece;
    Rows rows;
  } cases[] = {
      {"a\r\n\r\nb\r\n", {"a", "b"}},  // the empty CR LF line vanishes
      {"ab\n\ncd\n", {"ab", "cd"}},    // an empty line delivers nothing
      // A one-character row before an empty line no longer ends the piece.
      {"a\n\nb\n", {"a", "b"}},
      {"one\rtwo\r", {"one", "two"}},  // carriage returns alone end lines too
      {"x\n\r\ny\n", {"x", "y"}},
      {"\n", {}},
      {"\r", {}},
  };
  for (const Case& c : cases) {
    rows_.clear();
    io_->UsingNewlineTerminator = 0;
    Piece(c.piece);
    EXPECT_EQ(rows_, c.rows) << c.piece;
    EXPECT_EQ(partial_, "") << c.piece;
  }
}

// The pipe query is FIONREAD: what the pipe held when the piece was read.
TEST_F(ScriptOutputRowsTest, PartialRowDecisions) {
  struct Case {
    std::string piece;
    int total;
    int16_t newlineSeenBefore;
    Rows rows;
    std::string partial;
  } cases[] = {
      {"abc", 3, 0, {}, "abc"},        // nothing delivered yet: a fragment
      {"abc", 4096, 0, {}, "abc"},     // a full pipe read: more is coming
      {"abc", 4095, 0, {}, "abc"},     // a full read of at most 4095 bytes
      {"abc", 0, 0, {}, "abc"},        // the pipe said nothing
      {"abc", 10, 0, {}, "abc"},       // the pipe held more than was read
      {"x\rabc", 5, 0, {"x"}, "abc"},  // line ends in use: the rest waits
      {"x\nabc", 5, 1, {"x"}, "abc"}, {"x\nabc", 65536, 1, {"x"}, "abc"},
  };
  for (const Case& c : cases) {
    rows_.clear();
    partial_.clear();
    io_->UsingNewlineTerminator = c.newlineSeenBefore;
    timer_.PartialRowCount = 0;
    timer_.partialRowStartTime = 0;
    Piece(c.piece, c.total);
    EXPECT_EQ(rows_, c.rows) << c.piece << " total " << c.total;
    EXPECT_EQ(partial_, c.partial) << c.piece << " total " << c.total;
  }
}

TEST_F(ScriptOutputRowsTest, FragmentJoinedWithTheNextPieceGivesOneRow) {
  Piece("abc", 3);
  EXPECT_TRUE(rows_.empty());
  ASSERT_EQ(partial_, "abc");
  EXPECT_EQ(timer_.PartialRowCount, 1);
  std::string joined = partial_ + "def\n";
  partial_.clear();
  Piece(joined);
  EXPECT_EQ(rows_, Rows{"abcdef"});
  EXPECT_EQ(partial_, "");
  EXPECT_EQ(timer_.PartialRowCount, 0);
  EXPECT_EQ(timer_.partialRowStartTime, 0);
}

TEST_F(ScriptOutputRowsTest, FragmentPendingMoreThanTenSecondsBecomesARow) {
  Piece("abc", 3);
  EXPECT_EQ(timer_.partialRowStartTime, 1000);
  now_ = 1010;  // ten seconds are not more than ten
  partial_.clear();
  Piece("abc", 3);
  EXPECT_TRUE(rows_.empty());
  EXPECT_EQ(timer_.PartialRowCount, 2);
  now_ = 1011;
  partial_.clear();
  Piece("abc", 3);
  EXPECT_EQ(rows_, Rows{"abc"});
  EXPECT_EQ(partial_, "");
  EXPECT_EQ(timer_.PartialRowCount, 0);
}

TEST_F(ScriptOutputRowsTest, RecordSetsByCountDelimiterAndRule) {
  struct Case {
    int16_t count;
    const char* delimiter;
    const char* rule;
    std::string piece;
    Rows rows;
  } cases[] = {
      {3, nullptr, nullptr, "1\n2\n3\n4\n5\n6\n", {"123", "456"}},
      {3, nullptr, nullptr, "1\n2\n", {"12"}},  // the piece's end closes the open set
      {10, nullptr, "NEW(0,==,BEGIN", "BEGIN\nx\ny\nBEGIN\nz\n", {"xy", "z"}},
      {1, nullptr, "NEW(0,==,BEGIN", "BEGIN\nx\n", {"BEGIN", "x"}},  // the rule is not consulted
      {0, nullptr, "END(0,==,END", "a\nEND\nb\n", {"a", "END", "b"}},
      {10, nullptr, "END(0,==,END", "a\nb\nEND\nc\n", {"ab", "c"}},
      {0, "--", nullptr, "a\nb\n--\nc\n--\n", {"ab", "c"}},
  };
  for (const Case& c : cases) {
    rows_.clear();
    recCount_ = 0;
    RecordSetInfo* info = Info(c.count);
    QAV0_FreeStorage(&info->pDlmRecordString);
    info->DlmRecordStringSize = 0;
    if (c.delimiter != nullptr) {
      info->pDlmRecordString = Text(c.delimiter);
      info->DlmRecordStringSize = static_cast<int16_t>(strlen(c.delimiter));
    }
    QAVP_FreeRecordSetRule(&source_->RecordSetCompareRule);
    if (c.rule != nullptr) Rule(c.rule);
    Piece(c.piece);
    EXPECT_EQ(rows_, c.rows) << c.piece;
  }
}

TEST_F(ScriptOutputRowsTest, NewlineCheckingKeepsThePieceWhole) {
  source_->RecordSetNewlineChecking = 1;
  Info(3);
  Piece("a\nb\n");
  EXPECT_EQ(rows_, Rows{"a\nb\n"});
}

TEST_F(ScriptOutputRowsTest, EveryTenthRowSentPausesAndAStopEndsThePiece) {
  std::string piece;
  for (int i = 0; i < 25; ++i) piece += "r" + std::to_string(i) + "\n";
  Piece(piece);
  EXPECT_EQ(rows_.size(), 25u);
  EXPECT_EQ(pauses_, 2);
  rows_.clear();
  target_.deliver = [this](std::string_view row) {
    rows_.emplace_back(row);
    return ScriptRowResult::kStop;
  };
  Piece("a\nb\n");
  EXPECT_EQ(rows_, Rows{"a"});
}

// The values the source's XML parser collected, by element or attribute name.
std::string XMLvalue(const SourceEntry* source, const std::string& name) {
  for (const QAV_XMLattr& slot : source->XMLparseWorkArea->attrArray) {
    if (slot.name == nullptr || slot.name[0] == '\0') break;
    std::string slotName = slot.name;
    if (slotName.substr(0, slotName.find(':')) == name && slot.value != nullptr) return slot.value;
  }
  return "(none)";
}

TEST_F(ScriptOutputRowsTest, XMLLinesFeedTheParserAQuotedElementWithoutItsQuotes) {
  source_->XMLsource = 1;
  StartFileXMLfeed(source_);
  ASSERT_NE(source_->XMLparseWorkArea, nullptr);
  Piece("   \"<row id=\"7\"><name>disk</name></row>\"\n");
  EXPECT_EQ(XMLvalue(source_, "id"), "7");
  EXPECT_EQ(XMLvalue(source_, "name"), "disk");
  EXPECT_EQ(source_->XMLparseWorkArea->XMLparseErrorCount, 0);
  EXPECT_EQ(rows_.size(), 1u);  // the line is still a row for the row step
  EndFileXMLfeed(source_);
}

TEST_F(ScriptOutputRowsTest, AnOverlongFragmentStaysWithinTheCombinedBuffer) {
  // What the launch does with a line that never ends: joined pieces are cut at 8192.
  std::string pending;
  for (int i = 0; i < 30; ++i) {
    std::string joined = (pending + std::string(4095, 'x')).substr(0, kScriptCombinedBufferSize);
    pending.clear();
    partial_.clear();
    Piece(joined, 65536);
    pending = partial_;
    ASSERT_LE(pending.size(), static_cast<size_t>(kScriptCombinedBufferSize));
  }
  EXPECT_TRUE(rows_.empty());
  Piece(pending + "\n");
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0].size(), static_cast<size_t>(kScriptCombinedBufferSize));
}

TEST_F(ScriptOutputRowsTest, MissingEntriesAreLogicErrors) {
  char text[] = "a\n";
  ScriptOutputTarget empty;
  EXPECT_EQ(QAVP_ProcessScriptOutput(empty, text, &partial_, 2, 2, &recCount_), 0);
  empty.io = io_;
  EXPECT_EQ(QAVP_ProcessScriptOutput(empty, text, &partial_, 2, 2, &recCount_), 0);
}

}  // namespace
}  // namespace xdpudp::testing
