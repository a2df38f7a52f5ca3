// Formatter records, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qfn/bss1.h"

namespace {

using Records = std::vector<std::string>;

// Copies by length, because the head octet is 0 for an empty line and would end a C string.
void Collect(void* context, const uint8_t* record, size_t length) {
  static_cast<Records*>(context)->emplace_back(reinterpret_cast<const char*>(record), length);
}

// The head holds the text's length in its low seven bits, plus 0x80 when no line end follows:
// "tail" gives 0x80 | 4 = 0x84.
std::string Record(uint8_t head, const std::string& text) { return std::string(1, static_cast<char>(head)) + text; }

TEST(QfnFormat, LinesBecomeLengthPrefixedRecords) {
  Records records;
  BSS1_Format* format = nullptr;
  ASSERT_EQ(BSS1_NewFormat(&format, Collect, &records), 0);
  BSS1_PrintFormat(format, "ab\n%s", "cd");
  EXPECT_EQ(records, Records{Record(2, "ab")});  // "cd" waits for its line end
  BSS1_PrintFormat(format, "e\n\n");
  BSS1_PrintFormat(format, "tail");
  // Flushing writes the unfinished "tail" as a record of its own, and ending the format afterwards
  // adds nothing more.
  BSS1_FlushFormat(format);
  BSS1_EndFormat(format);
  EXPECT_EQ(records, (Records{Record(2, "ab"), Record(3, "cde"), Record(0, ""), Record(0x84, "tail")}));
}

TEST(QfnFormat, LongLinesAreCutInto127ByteRecords) {
  Records records;
  BSS1_Format* format = nullptr;
  ASSERT_EQ(BSS1_NewFormat(&format, Collect, &records), 0);
  std::string line(300, 'x');
  BSS1_PrintFormat(format, "%s\n", line.c_str());
  BSS1_EndFormat(format);
  // 300 = 127 + 127 + 46. The first two pieces carry 0x80 since the line goes on; the last has the
  // line end and so the bare length.
  EXPECT_EQ(records, (Records{Record(0x80 | 127, line.substr(0, 127)), Record(0x80 | 127, line.substr(127, 127)),
                              Record(46, line.substr(254))}));
}

TEST(QfnFormat, UnendedOutputStaysBoundedAndComplete) {
  Records records;
  BSS1_Format* format = nullptr;
  ASSERT_EQ(BSS1_NewFormat(&format, Collect, &records), 0);
  std::string chunk(100, 'y');
  for (int i = 0; i < 100; ++i) BSS1_PrintFormat(format, "%s", chunk.c_str());
  // 10000 characters need at least 79 records of 127, so a bound of 70 leaves room for text still
  // held back.
  EXPECT_GT(records.size(), 70u);  // written as it grows, not kept
  BSS1_EndFormat(format);
  std::string all;
  for (const std::string& r : records) {
    // With no line end printed, each record must carry the flag, the last one included. Joining
    // the texts then shows that nothing was lost or repeated at the cuts.
    ASSERT_TRUE(static_cast<uint8_t>(r[0]) & BSS1_FORMAT_NOLINEEND);
    ASSERT_EQ(r.size() - 1, static_cast<size_t>(r[0] & 0x7F));
    all += r.substr(1);
  }
  EXPECT_EQ(all, std::string(10000, 'y'));
}

TEST(QfnFormat, DumpWritesHexLines) {
  Records records;
  BSS1_Format* format = nullptr;
  ASSERT_EQ(BSS1_NewFormat(&format, Collect, &records), 0);
  const unsigned char bytes[] = {0x00, 0x41, 0x7F, 0xFF, 0x20};
  BSS1_Dump(format, bytes, sizeof bytes, "five bytes");
  BSS1_EndFormat(format);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].substr(1), "five bytes");
  // The hex digits follow the offset in groups of four bytes. In the text column 0x41 shows as A
  // and 0x20 as a blank, while 0x00, 0x7F and 0xFF become dots.
  EXPECT_EQ(records[1].substr(1), "+0000  00417FFF 20" + std::string(25, ' ') + " |.A.. |");
}

}  // namespace
