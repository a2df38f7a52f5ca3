// The XML feed of a file source: lines parsed into the source's work area, a fresh parser
// after a malformed line with the collected values carried over, the end of parsing after
// too many malformed lines in a row, and the readers feeding real files' lines.
#include "xdpudp/file_xml_feed.h"

#include <map>

#include "monitor_file_fixture.h"
#include "qtest/trace_capture.h"
#include "xdpudp/xml_area.h"

namespace xdpudp::testing {
namespace {

class MonitorXmlFeedTest : public MonitorFileTest {
 protected:
  MonitorXmlFeedTest() { source_->XMLparseWorkArea = QAV0_InitializeXMLparsing(); }
  ~MonitorXmlFeedTest() override {
    if (QAV_XMLparseWorkArea* area = source_->XMLparseWorkArea) {
      XML1_ParserFree(area->parser);
      QAV0_FreeXMLattrs(area);
      QAV0_FreeStorage(&source_->XMLparseWorkArea);
    }
  }
  int Parse(const std::string& text) {
    return QAVP_ParseFileXMLdata(source_, text.data(), static_cast<int>(text.size()), 0, 0);
  }
  // Element or attribute name (before its ":" position codes) to value, of every slot.
  std::multimap<std::string, std::string> Values() const {
    std::multimap<std::string, std::string> values;
    if (source_->XMLparseWorkArea == nullptr) return values;
    for (const QAV_XMLattr& slot : source_->XMLparseWorkArea->attrArray) {
      if (slot.name == nullptr || slot.name[0] == '\0') break;
      if (slot.value == nullptr) continue;
      std::string name = slot.name;
      values.emplace(name.substr(0, name.find(':')), slot.value);
    }
    return values;
  }
  bool Has(const std::string& name, const std::string& value) const {
    std::multimap<std::string, std::string> values = Values();
    auto range = values.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == value) return true;
    return false;
  }
};

TEST_F(MonitorXmlFeedTest, AWellFormedLineFillsTheWorkArea) {
  EXPECT_EQ(Parse("<row id=\"7\"><name>disk</name><used>93</used></row>"), 1);
  EXPECT_TRUE(Has("id", "7"));
  EXPECT_TRUE(Has("name", "disk"));
  EXPECT_TRUE(Has("used", "93"));
  EXPECT_EQ(source_->XMLparseWorkArea->XMLparseErrorCount, 0);
}

TEST_F(MonitorXmlFeedTest, ASecondDocumentIsParsedAgainByAFreshParser) {
  qtest::TraceCapture trace("ERROR DETAIL");
  ASSERT_EQ(Parse("<row><name>disk</name></row>"), 1);
  EXPECT_EQ(Parse("<row><name>cpu</name></row>"), 1) << "junk after the element, then the retry";
  EXPECT_NE(source_->XMLparseWorkArea, nullptr);
  EXPECT_TRUE(Has("name", "disk")) << "the values collected so far are carried over";
  EXPECT_TRUE(Has("name", "cpu"));
  EXPECT_EQ(source_->XMLparseWorkArea->XMLparseErrorCount, 0) << "the retry succeeded";
  EXPECT_TRUE(trace.Has("***** XML parse error code 9 for [<row><name>cpu</name></row>]"));
  EXPECT_TRUE(trace.Has("Retrying XML parsing of file data ..."));
}

TEST_F(MonitorXmlFeedTest, WithARecordSetThereIsNoRetryAndTheCodeTells) {
  Info(2);
  qtest::TraceCapture trace("ERROR DETAIL");
  ASSERT_EQ(Parse("<set><a>1</a></set>"), 1);
  EXPECT_EQ(Parse("<set><a>2</a></set>"), 9) << "junk after the document element";
  EXPECT_FALSE(trace.Has("Retrying XML parsing"));
  EXPECT_EQ(source_->XMLparseWorkArea->XMLparseErrorCount, 1);
  EXPECT_EQ(Parse("<a><b></a>"), 1) << "a mismatched tag is recovered as well";
  EXPECT_EQ(source_->XMLparseWorkArea->XMLparseErrorCount, 2);
}

TEST_F(MonitorXmlFeedTest, ElevenMalformedLinesInARowEndTheParsing) {
  Info(2);  // one error per line: no retry
  qtest::TraceCapture trace;
  for (int line = 1; line <= kMaxXMLparseErrors; ++line) {
    ASSERT_EQ(Parse("<a><b></a>"), 1) << line;
    ASSERT_NE(source_->XMLparseWorkArea, nullptr) << line;
  }
  EXPECT_EQ(Parse("<a><b></a>"), 1);
  EXPECT_EQ(source_->XMLparseWorkArea, nullptr) << "the source parses no more lines";
  EXPECT_TRUE(trace.Has("*****Maximum XML parse errors 10 exceeded for SEptr @"));
  EXPECT_EQ(Parse("<a/>"), 0);
  EXPECT_TRUE(trace.Has("XMLparseWorkArea not assigned for SEptr @"));
}

TEST_F(MonitorXmlFeedTest, AGoodLineBetweenMalformedOnesResetsTheCount) {
  Info(2);
  ASSERT_EQ(Parse("<doc>"), 1);
  for (int line = 1; line <= 2 * kMaxXMLparseErrors; ++line) {
    ASSERT_EQ(Parse(line % 2 == 0 ? "<x>1</x>" : "</y>"), 1) << line;
    ASSERT_NE(source_->XMLparseWorkArea, nullptr) << line;
  }
}

TEST_F(MonitorXmlFeedTest, TheReaderFeedsEachLineOfARealFile) {
  std::string path = Path("rows.xml");
  Write(path, "<row><name>disk</name></row>\n\n<row><name>cpu</name></row>\n");
  Open(path);
  EXPECT_EQ(Next(), "<row><name>disk</name></row>");
  EXPECT_TRUE(Has("name", "disk"));
  QAV0_FreeXMLattrs(source_->XMLparseWorkArea);  // as the row step does after each row
  EXPECT_EQ(Next(), "<row><name>cpu</name></row>");
  EXPECT_TRUE(Has("name", "cpu"));
  EXPECT_FALSE(Has("name", "disk"));
  EXPECT_EQ(Next(), std::nullopt);
}

TEST_F(MonitorXmlFeedTest, TheParserSeesTheDelimiterLineOfASet) {
  Info(100)->pDlmRecordString = Text("</set>");
  std::string path = Path("sets.xml");
  Write(path, "<set>\n<a>1</a>\n</set>\n");
  Open(path);
  auto record = Next();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->find("</set>"), std::string::npos) << "the delimiter is not in the record";
  EXPECT_TRUE(Has("a", "1"));
  EXPECT_EQ(source_->XMLparseWorkArea->XMLparseErrorCount, 0)
      << "the closing tag reached the parser";
}

TEST_F(MonitorXmlFeedTest, OnlyAnXmlSourceGetsAWorkAreaAndItsEndFreesIt) {
  EndFileXMLfeed(source_);
  EXPECT_EQ(source_->XMLparseWorkArea, nullptr);
  StartFileXMLfeed(source_);
  EXPECT_EQ(source_->XMLparseWorkArea, nullptr) << "not an XML source";
  source_->XMLsource = 1;
  StartFileXMLfeed(source_);
  ASSERT_NE(source_->XMLparseWorkArea, nullptr);
  QAV_XMLparseWorkArea* area = source_->XMLparseWorkArea;
  StartFileXMLfeed(source_);
  EXPECT_EQ(source_->XMLparseWorkArea, area) << "a second start keeps it";
  EXPECT_EQ(Parse("<a>1</a>"), 1);
  EndFileXMLfeed(source_);
  EXPECT_EQ(source_->XMLparseWorkArea, nullptr);
  EndFileXMLfeed(source_);  // twice is harmless
}

}  // namespace
}  // namespace xdpudp::testing
