/*
 * Checks the base64, code page, checksum, byte-order and record scrambling routines against
 * literal values and by round trips. The base64 routines write to a separate buffer of a given
 * size and return 1 or 0, while the converters and scramblers change the caller's bytes in place.
 * Where trace output matters, a TraceCapture is created ahead of the calls it has to observe.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"
#include "xdpudp/codepage.h"
#include "xdpudp/encodings.h"

namespace {

TEST(Base64, EncodesAndDecodes) {
  struct Case {
    const char* text;
    const char* encoded;
  } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"user:secret", "dXNlcjpzZWNyZXQ="}};
  for (const Case& c : cases) {
    char out[64];
    ASSERT_EQ(QAV0_EncodeBase64(c.text, out, sizeof out), 1);
    EXPECT_STREQ(out, c.encoded);
    char back[64];
    ASSERT_EQ(QAV0_DecodeBase64(c.encoded, back, sizeof back), 1);
    EXPECT_STREQ(back, c.text);
  }
  // Padding may be missing, and decoding ends at the first padding, so "YQ==YWJj" gives just "a".
  // "AGJj" holds the bytes 00 62 63: the call succeeds, but the result reads as an empty C string.
  struct Decode {
    const char* encoded;
    const char* text;
  } decodes[] = {{"YWI", "ab"}, {"YQ", "a"}, {"YWJjZA", "abcd"}, {"YQ==YWJj", "a"}, {"AGJj", ""}};
  for (const Decode& d : decodes) {
    char out[64];
    ASSERT_EQ(QAV0_DecodeBase64(d.encoded, out, sizeof out), 1) << d.encoded;
    EXPECT_STREQ(out, d.text) << d.encoded;
  }
}

TEST(Base64, RefusesWhatDoesNotFitAndNeverTracesText) {
  qtest::TraceCapture trace("ALL");
  char out[5];
  EXPECT_EQ(QAV0_EncodeBase64("abc", out, 5), 1);  // 4 characters and the terminator
  // Four bytes need 8 characters and the terminator, 9 in all.
  EXPECT_EQ(QAV0_EncodeBase64("abcd", out, 5), 0);
  EXPECT_EQ(QAV0_EncodeBase64("", out, 5), 0);
  char small[3];
  EXPECT_EQ(QAV0_DecodeBase64("YWJj", small, sizeof small), 0);
  // Two bytes and the terminator exactly fill the 3, so padding must not count towards the size
  // needed.
  EXPECT_EQ(QAV0_DecodeBase64("YWI=", small, sizeof small), 1);
  EXPECT_EQ(QAV0_DecodeBase64("", small, sizeof small), 0);
  char secret_out[64];
  QAV0_EncodeBase64("pa55word", secret_out, sizeof secret_out);
  // Refused calls are included because an error trace could quote its input too.
  QAV0_EncodeBase64("pa55word", secret_out, 4);
  QAV0_DecodeBase64("cGE1NXdvcmQ=", secret_out, 4);
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find("pa55word"), std::string::npos) << line;
    EXPECT_EQ(line.find("cGE1NXdvcmQ"), std::string::npos) << line;
  }
}

TEST(Base64, DecodesAtMost511Bytes) {
  // 600 bytes encode to 800 characters. The decoded buffer could hold all 600, so the cut at 511
  // is the decoder's own limit, and it still returns 1.
  std::string text(600, 'x');
  char encoded[1024];
  ASSERT_EQ(QAV0_EncodeBase64(text.c_str(), encoded, sizeof encoded), 1);
  char decoded[1024];
  ASSERT_EQ(QAV0_DecodeBase64(encoded, decoded, sizeof decoded), 1);
  EXPECT_EQ(strlen(decoded), 511u);
}

TEST(NetworkData, AsciiToEbcdicAgainstHandWrittenBytes) {
  char text[] = "AZaz09 .(-,%_:*";
  std::vector<uint8_t> expected = qtest::ParseFixture("e\"AZaz09 .(-,%_:*\"");
  QAV0_ConvertDataToNetwork(text, static_cast<int>(strlen(text)));
  EXPECT_EQ(std::vector<uint8_t>(text, text + strlen(text)), expected);
  // Bytes outside ASCII each become 0x6F, the EBCDIC question mark, so one two-byte UTF-8 letter
  // yields two.
  char high[] = "\xC3\xA9";
  QAV0_ConvertDataToNetwork(high, 2);
  EXPECT_EQ(std::vector<uint8_t>(high, high + 2), (std::vector<uint8_t>{0x6F, 0x6F}));
}

TEST(CheckSum, KnownValuesAndConversion) {
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(QAV0_ComputeCheckSum("", 0, 1), 0);
  EXPECT_TRUE(trace.Has("****Error: Received invalid DataSize value 0"));
  // Hand computed: bytes 01 02 03 04: words 0x0201 + 0x0403 = 0x0604, plus 1 + 256*3 = 0x301
  // gives 0x0905; complement 0xF6FA, read in network order 0xFAF6.
  const uint8_t words[] = {1, 2, 3, 4};
  EXPECT_EQ(QAV0_ComputeCheckSum(words, 4, 1), 0xFAF6);
  // "A" alone: 0x41 + 0x41 = 0x82, complement 0xFF7D, swapped 0x7DFF. In EBCDIC 0xC1:
  // 0xC1 + 0xC1 = 0x182, complement 0xFE7D, swapped 0x7DFE.
  EXPECT_EQ(QAV0_ComputeCheckSum("A", 1, 1), 0x7DFF);
  EXPECT_EQ(QAV0_ComputeCheckSum("A", 1, 0), 0x7DFE);
  // Control bytes 0x00-0x03 are the same in both code pages.
  EXPECT_EQ(QAV0_ComputeCheckSum(words, 3, 0), QAV0_ComputeCheckSum(words, 3, 1));
}

TEST(ByteOrder, Reversal) {
  uint16_t s = 0x1234;
  QAV0_ConvertShortEndian(&s);
  EXPECT_EQ(s, 0x3412);
  uint32_t l = 0x12345678;
  QAV0_ConvertLongEndian(&l);
  EXPECT_EQ(l, 0x78563412u);
  uint64_t wide = 0x0102030405060708ull;
  QAV0_CheckIntegerEndian(8, &wide);
  EXPECT_EQ(wide, 0x0102030405060708ull);
  uint32_t four = 0x11223344;
  QAV0_CheckIntegerEndian(4, &four);
  EXPECT_EQ(four, 0x44332211u);
  EXPECT_FALSE(QAV0_ExtractXMLfield());
}

TEST(Scramble, RestoresWhatItScrambled) {
  const char* records[] = {"DP_TO_START=file,sock\n", "APPL Quendal  @ text with blanks\r\n",
                           "~!@#$%^&*()_+`-={}[]|\\:\";'<>?,./", ""};
  const int32_t seeds[] = {0, 1, 17, -5, 2147483647, -2147483647 - 1};
  for (const char* record : records) {
    for (int32_t seed : seeds) {
      std::string text = record;
      QAV0_EncipherRecord(text.data(), seed);
      // Seed 0 and short records may come out unchanged, so no difference is demanded of them.
      if (strlen(record) > 8 && seed != 0) EXPECT_NE(text, record) << seed;
      // The first line end must keep its place and no earlier character may turn into one, or a
      // line reader would split the record elsewhere. Without a line end both sides are npos.
      EXPECT_EQ(text.find_first_of("\r\n"), std::string(record).find_first_of("\r\n"));
      QAV0_DecipherMetaRecord(text.data(), seed);
      EXPECT_EQ(text, record) << "seed " << seed;
    }
  }
}

}  // namespace
