// Encoded monitored files made by the system's converters (iconv, ICU's uconv) read
// through the real ICU converters; record counts and the last N records; file identity.
#include "xdpudp/monitor_file_encoding.h"

#include <sys/stat.h>

#include <filesystem>

#include "monitor_file_fixture.h"
#include "xdpudp/file_identity.h"
#include "xdpudp/monitor_file_positions.h"

namespace xdpudp::testing {
namespace {

using MonitorEncodingTest = MonitorFileTest;
using Records = std::vector<std::string>;

const std::string kLines = "Grüße 1\n   \ncafé 2\r\nZürich ½ 3\n";

// The lines of UTF-8 text that hold more than blanks, their line ends removed.
Records TextLines(std::string text) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  Records lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST_F(MonitorEncodingTest, EncodedFilesGiveTheirLinesInUtf8) {
  struct Case {
    const char* name;
    std::vector<std::string> make;  // the converter that writes the file from UTF-8
    bool mark;                      // a byte-order mark is written first
    const char* metafileCodePage;   // CODEPAGE=, or null
    int encodingType;
    const char* back;  // iconv's name of the file's encoding, to read it back
  };
  const Case cases[] = {
      {"utf16le-bom", {"iconv", "-f", "UTF-8", "-t", "UTF-16LE"}, true, nullptr, 10, "UTF-16LE"},
      {"utf16be-bom", {"iconv", "-f", "UTF-8", "-t", "UTF-16BE"}, true, nullptr, 18, "UTF-16BE"},
      {"utf32le-bom", {"iconv", "-f", "UTF-8", "-t", "UTF-32LE"}, true, nullptr, 12, "UTF-32LE"},
      {"utf32be-bom", {"iconv", "-f", "UTF-8", "-t", "UTF-32BE"}, true, nullptr, 20, "UTF-32BE"},
      {"utf16le-plain",
       {"iconv", "-f", "UTF-8", "-t", "UTF-16LE"},
       false,
       "UTF-16LE",
       10,
       "UTF-16LE"},
      {"latin1",
       {"iconv", "-f", "UTF-8", "-t", "ISO-8859-1"},
       false,
       "ISO-8859-1",
       0,
       "ISO-8859-1"},
      {"ebcdic37", {"uconv", "-f", "UTF-8", "-t", "ibm-37"}, false, "ibm-37", 0, "IBM037"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string encoded = Tool(c.make, (c.mark ? "\xEF\xBB\xBF" : "") + kLines);
    ASSERT_FALSE(encoded.empty());
    std::string path = Path(std::string(c.name) + ".log");
    Write(path, encoded);
    std::string utf8 = Tool({"iconv", "-f", c.back, "-t", "UTF-8", path}, "");
    Records expected = TextLines(utf8);
    ASSERT_EQ(expected.size(), 3u);

    QAV0_FreeStorage(&source_->pCodepage);
    if (c.metafileCodePage != nullptr) source_->pCodepage = Text(c.metafileCodePage);
    Open(path);
    FileEncoding encoding = GetFileCodePage(io_->srcFileFD, source_);
    EXPECT_EQ(encoding.EncodingType, c.encodingType);
    EXPECT_EQ(source_->BOMdetected, c.mark ? 1 : 0);
    EXPECT_FALSE(encoding.NativeRead);
    Records got;
    count_ = 0;
    while (auto record = NextUnicode(encoding.CodePage, encoding.EncodingType))
      got.push_back(*record);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(count_, 3) << "lines of blanks are not counted";
    Close();
  }
}

TEST_F(MonitorEncodingTest, NativeReadingNeedsAPlainLocaleAndNoOverride) {
  std::string path = Path("plain.log");
  Write(path, "plain\n");
  struct Case {
    const char* locale;
    const char* codepage;
    bool native;
  };
  const Case cases[] = {{"en_US", nullptr, true},
                        {"en_US_POSIX", nullptr, true},
                        {"de_DE", nullptr, false},
                        {nullptr, nullptr, false},
                        {"en_US", "ISO-8859-1", false}};
  for (const Case& c : cases) {
    QAV0_FreeStorage(&source_->pLocale);
    QAV0_FreeStorage(&source_->pCodepage);
    if (c.locale != nullptr) source_->pLocale = Text(c.locale);
    if (c.codepage != nullptr) source_->pCodepage = Text(c.codepage);
    Open(path);
    FileEncoding encoding = GetFileCodePage(io_->srcFileFD, source_);
    EXPECT_EQ(encoding.NativeRead, c.native) << (c.locale ? c.locale : "-");
    EXPECT_EQ(ftell(io_->srcFileFD), 0) << "the detection seeks back";
  }
}

// Where the last N records of a file start, and the record that is read from there.
TEST_F(MonitorEncodingTest, LastRecords) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\n";
  std::string big;
  for (int i = 1; i <= 2000; ++i) big += "row " + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::string text;
    int count;
    const char* first;  // the first record from the position, or null: the file's start
  };
  const Case cases[] = {
      {"ten", ten, 3, "line 8"},
      {"ten-open-end", ten.substr(0, ten.size() - 1), 3, "line 8"},
      {"crlf", "a\r\nb\r\n\r\nc\r\nd\r\n", 2, "c"},
      {"empty-lines", "a\n\n\nb\n\n\nc\n\n", 2, "b"},
      {"fewer", "a\nb\n", 5, nullptr},
      {"blocks", big, 1500, "row 501"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Path(std::string(c.name) + ".log");
    Write(path, c.text);
    Open(path);
    int64_t position = -1;
    ASSERT_TRUE(GetTailByCountPosition(io_->srcFileFD, static_cast<int64_t>(c.text.size()), 0,
                                       nullptr, c.count, &position));
    if (c.first == nullptr) {
      EXPECT_EQ(position, 0);
      continue;
    }
    fseeko(io_->srcFileFD, position, SEEK_SET);
    EXPECT_EQ(Next(), c.first);
  }
}

TEST_F(MonitorEncodingTest, LastRecordsOfAUtf16File) {
  std::string encoded =
      Tool({"iconv", "-f", "UTF-8", "-t", "UTF-16LE"}, "\xEF\xBB\xBFone\ntwo\nthree\nfour\n");
  std::string path = Path("utf16.log");
  Write(path, encoded);
  Open(path);
  int64_t position = -1;
  ASSERT_TRUE(GetTailByCountPosition(io_->srcFileFD, static_cast<int64_t>(encoded.size()), 10,
                                     "UTF-16LE", 2, &position));
  EXPECT_EQ(position, 2 + 16);
  FileEncoding encoding = GetFileCodePage(io_->srcFileFD, source_);
  fseeko(io_->srcFileFD, position, SEEK_SET);
  EXPECT_EQ(NextUnicode(encoding.CodePage, encoding.EncodingType), "three");
}

// The count of one sample and the positioning of the next count the same records.
TEST_F(MonitorEncodingTest, CountsAndPositioningAgree) {
  std::string path = Path("count.log");
  Write(path, "a\nb\n\nc\n  \n" + std::string(900, 'd') + "\ne\n");
  Open(path);
  int64_t end = 0;
  EXPECT_EQ(CountMonitorFileRecords(io_->srcFileFD, nullptr, 0, 400, &end), 6)
      << "an empty third line no longer ends the count";
  EXPECT_EQ(end, static_cast<int64_t>(std::filesystem::file_size(path)));
  rewind(io_->srcFileFD);
  EXPECT_EQ(SkipMonitorFileRecords(io_->srcFileFD, nullptr, 0, 400, 3), 3);
  EXPECT_EQ(Next(), "  ") << "the native reader takes a line of blanks, so the count does";
  EXPECT_EQ(Next(), std::string(399, 'd'));
  EXPECT_EQ(Next(), "e");
}

TEST_F(MonitorEncodingTest, FirstLineIdentity) {
  SetBufferSize(50);
  std::string a = Path("a.log");
  std::string b = Path("b.log");
  std::string c = Path("c.log");
  std::string empty = Path("empty.log");
  Write(a, "same first line\nrest a\n");
  Write(b, "same first line\nother rest\n");
  Write(c, "another first line\n");
  Write(empty, "");
  auto sum = [&](const std::string& path) {
    QAV0_FreeStorage(&source_->pSourceString);
    source_->pSourceString = Text(path);
    return QAVP_FormatFileIDcheckSum(io_, nullptr);
  };
  EXPECT_NE(sum(a), 0);
  EXPECT_EQ(sum(a), sum(b));
  EXPECT_NE(sum(a), sum(c));
  EXPECT_EQ(sum(empty), 0);
  EXPECT_EQ(sum(Path("missing.log")), 0);
  EXPECT_EQ(io_->srcFileFD, nullptr) << "the file is left closed";
  // A first line longer than the buffer is known by its first 49 characters.
  Write(a, std::string(49, 'x') + "1\n");
  Write(b, std::string(49, 'x') + "2\n");
  EXPECT_EQ(sum(a), sum(b));

  // The same first line in a file that replaced the monitored one is a new file.
  FileIdentity before = FileIdentityOf(a.c_str());
  Write(c, std::string(49, 'x') + "1\n");
  std::filesystem::rename(c, a);
  FileIdentity after = FileIdentityOf(a.c_str());
  EXPECT_TRUE(IsNewMonitorFile(sum(a), sum(a), before, after));
  EXPECT_FALSE(IsNewMonitorFile(7, 7, after, FileIdentityOf(a.c_str())));
  EXPECT_TRUE(IsNewMonitorFile(7, 8, after, after));
}

TEST_F(MonitorEncodingTest, RecordBufferSizes) {
  EXPECT_EQ(QAVP_ComputeIObufferSize(source_), 80);
  struct Attr {
    char type;
    int32_t length;
    int64_t binary;
  };
  const Attr attrs[] = {{'D', 32, 0}, {'U', 10, 0}, {'C', 0, 4},
                        {'S', 0, 2},  {'L', 0, 24}, {'I', 0, 8}};
  std::vector<AttributeEntry*> made;
  AttributeEntry** link = &source_->pATR;
  for (const Attr& a : attrs) {
    auto* entry = static_cast<AttributeEntry*>(QAV0_GetStorage(QAVP_AttributeEntrySize(0)));
    entry->AttrType = a.type;
    entry->MaxAttrValueSize = a.length;
    entry->AttrSpecSize = a.binary;
    *link = entry;
    link = &entry->pNext;
    made.push_back(entry);
  }
  EXPECT_EQ(QAVP_ComputeIObufferSize(source_), 80 + 33 + 11 + 11 + 6 + 31 + 11);
  source_->pATR = nullptr;
  for (AttributeEntry* entry : made) QAV0_FreeStorage(&entry);
}

}  // namespace
}  // namespace xdpudp::testing
