#include "xdpudp/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qtest/hex_fixture.h"
#include "xdpudp/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(CodePage, TableConversionsBothWays) {
  char text[] = "[A]^\n";
  QAV0_ConvertASCIItoEBCDIC(text, 5);
  EXPECT_EQ(Bytes(text, text + 5), (Bytes{0xAD, 0xC1, 0xBD, 0x5F, 0x15}));
  QAV0_ConvertEBCDICtoASCII(text, 5);
  EXPECT_STREQ(text, "[A]^\n");
  // Hand-written EBCDIC record from a host peer.
  Bytes host = qtest::ParseFixture("e\"HOST01 CPU 99%\" 25 15 FA 30 07 22 35 FF");
  std::string local(host.begin(), host.end());
  QAV0_ConvertDataToLocal(local.data(), static_cast<int>(local.size()));
  EXPECT_EQ(local, std::string("HOST01 CPU 99%\n\n|\0\x10\x1C\x1E?", 22));
  char high[] = "\xE9";
  QAV0_ConvertDataToNetwork(high, 1);
  EXPECT_EQ(static_cast<uint8_t>(high[0]), 0x6F);
}

TEST(CodePage, AsciiTests) {
  EXPECT_TRUE(QAV0_IsASCIIdata("plain", 5));
  EXPECT_FALSE(QAV0_IsASCIIdata("caf\xC3\xA9", 5));
  EXPECT_TRUE(QAV0_IsSourceASCII(nullptr, 5));
  EXPECT_TRUE(QAV0_IsSourceASCII("x", 0));
}

TEST(CodePage, ConversionDecisionAndConsolePages) {
  EXPECT_EQ(QAV0_CheckCodeConversion('E', nullptr), 1);
  EXPECT_EQ(QAV0_CheckCodeConversion('A', "no-such-page-name"), 1);
  struct Case {
    uint32_t page, language, expected;
  } cases[] = {{1252, 0, 850},        {1252, 19660825, 737}, {850, 51904551, 737}, {850, 0, 850},
               {1253, 19660825, 851}, {932, 0, 932},         {1257, 0, 865}};
  for (const Case& c : cases)
    EXPECT_EQ(QAV0_CheckSystemCommandCodepage(c.page, c.language), c.expected) << c.page;
}

TEST(CodePage, FindCharRespectsUnits) {
  struct Case {
    const char* buffer;
    const char* character;
    int type;
    int forward;
    int offset;  // -1: not found
  } cases[] = {
      {"00 41 41 00 42 00", "41 00", 10, 1, 2},  // 0x41 at the odd offset is skipped
      {"00 41 00 42", "41 00", 10, 1, -1},
      {"41 00 0A 00 0A", "0A 00", 10, 1, 2},
      {"41 00 42 00 0A", "0A 00", 10, 1, -1},  // odd length: last byte not searched
      {"00 00 00 0A 00 00 00 41", "00 00 00 41", 20, 1, 4},
      {"0A 00 0A 00 41 00", "0A 00", 10, 0, 2},  // backwards: the last one
      {"61 0A 62 0A", "0A", 0, 1, 1},
      {"61 0A 62 0A", "0A", 0, 0, 3},
  };
  for (const Case& c : cases) {
    Bytes buffer = qtest::ParseFixture(c.buffer);
    Bytes character = qtest::ParseFixture(c.character);
    const char* base = reinterpret_cast<const char*>(buffer.data());
    const char* hit =
        QAV0_FindChar(base, static_cast<int32_t>(buffer.size()),
                      reinterpret_cast<const char*>(character.data()), c.type, c.forward);
    EXPECT_EQ(hit == nullptr ? -1 : static_cast<int>(hit - base), c.offset) << c.buffer;
  }
}

TEST(CodePage, UnicodeConversions) {
  Bytes utf16be = qtest::ParseFixture("00 63 00 61 00 66 00 E9");
  char16_t* units = nullptr;
  int32_t count = 0;
  ASSERT_EQ(QAV0_ConvertDataToUnicode("UTF-16BE", reinterpret_cast<const char*>(utf16be.data()), 8,
                                      &units, &count),
            4);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(units[3], u'\u00E9');
  char utf8[16];
  EXPECT_EQ(QAV0_ConvertUnicodeToUTF8(units, count, utf8, sizeof utf8), 5);
  EXPECT_STREQ(utf8, "caf\xC3\xA9");
  EXPECT_EQ(QAV0_ConvertUnicodeToUTF8(units, count, utf8, 5), 0);  // no room for the terminator
  QAV0_FreeStorage(&units);

  Bytes ebcdic = qtest::ParseFixture("e\"abc\"");
  ASSERT_EQ(QAV0_ConvertDataToUnicode("ibm-37", reinterpret_cast<const char*>(ebcdic.data()), 3,
                                      &units, &count),
            3);
  EXPECT_EQ(std::u16string(units, 3), u"abc");
  QAV0_FreeStorage(&units);
  EXPECT_EQ(QAV0_ConvertDataToUnicode("no-such-codeset", "x", 1, &units, &count), 0);

  char16_t* converted = nullptr;
  EXPECT_EQ(QAV0_GetUTF8CharacterCount("a\xF0\x9F\x98\x80", 5, &converted), 3);  // surrogate pair
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted[0], u'a');
  QAV0_FreeStorage(&converted);
  EXPECT_EQ(QAV0_GetUTF8CharacterCount("abc", 3, nullptr), 3);
}

}  // namespace

namespace {

TEST(CodePage, LocalAndCommandConversions) {
  char buffer[32] = "plain text";
  EXPECT_EQ(QAV0_ConvertLocalBufferToUTF8(buffer, 10, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "plain text");
  EXPECT_EQ(QAV0_ConvertLocalBufferToUTF8(buffer, 10, 5), 0);  // size below the length
  EXPECT_STREQ(buffer, "plain text");

  char output[32];
  EXPECT_EQ(QAV0_ConvertUTF8CommandToDOS("ls -l /tmp", 10, output, sizeof output), 11);
  EXPECT_EQ(std::string(output, 12), std::string("ls -l /tmp \0", 12));
  EXPECT_EQ(QAV0_ConvertUTF8CommandToDOS("ls -l /tmp", 10, output, 11), 0);  // no room for two more

  EXPECT_EQ(QAV0_ConvertUTF8ToNative("caf\xC3\xA9", 5, output, sizeof output), 5);  // UTF-8 locale
  EXPECT_EQ(std::string(output, 5), "caf\xC3\xA9");
  EXPECT_EQ(QAV0_ConvertUTF8ToNative(nullptr, 5, output, sizeof output), 0);
}

}  // namespace

namespace {

// Threads that start converting at once share one converter, set up exactly once; a call
// of the set-up routine itself between conversions changes nothing.
TEST(CodePage, SharedConverterSetUpOnceUnderRacingThreads) {
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &good] {
      for (int i = 0; i < 200; ++i) {
        if (i % 50 == 0) QAV0_UTF8ConverterInitialization(nullptr);
        const char16_t text[] = u"\u00e9t\u00e9";
        char utf8[16];
        char16_t* units = nullptr;
        bool ok = QAV0_ConvertUnicodeToUTF8(text, 3, utf8, sizeof utf8) == 5 &&
                  strcmp(utf8, "\xC3\xA9t\xC3\xA9") == 0 &&
                  QAV0_GetUTF8CharacterCount(utf8, 5, &units) == 3 && units != nullptr &&
                  units[2] == u'\u00e9';
        QAV0_FreeStorage(&units);
        if (ok) ++good[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int count : good) EXPECT_EQ(count, 200);
}

}  // namespace
