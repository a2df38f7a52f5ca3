// NLS2_TranslateString: direct translation and the blank-handling modes.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "nls_test_support.h"

using namespace nls_test;
using namespace std::string_literals;

namespace {

// Drives NLS2_TranslateString with tables of cases and with tests that repeat calls to reuse
// converters. Each row of a table holds the arguments of one call and all it should report, and
// run() makes the call and compares. The direct table covers calls with no option or just the
// terminator, the blanks table those that fill, strip or keep trailing blanks. The cache tests
// make failing, alternating and concurrent calls and expect the same bytes each time.
struct Translation {
  const char* what;
  uint32_t destCodepage;
  int32_t destLength;
  uint32_t sourceCodepage;
  std::string source;
  int32_t sourceLength;  // -1 and other negatives: zero-terminated
  uint32_t options;
  int32_t result;
  int32_t consumed;
  int32_t status;
  std::string output;  // the first result bytes of the destination
};

void run(const Translation& t) {
  SCOPED_TRACE(t.what);
  // The fill byte 0x7F marks untouched memory. The check after the call reads dest[destLength], so
  // a row's destLength must stay between 0 and 63.
  std::string dest(64, '\x7F');
  // The value -5 is expected by no row, so an out-parameter the call fails to set shows up as a
  // mismatch.
  int32_t consumed = -5;
  int32_t status = -5;
  int32_t result = NLS2_TranslateString(t.destCodepage, dest.data(), t.destLength,
                                        t.sourceCodepage, t.source.c_str(), t.sourceLength,
                                        &consumed, t.options, &status);
  EXPECT_EQ(result, t.result);
  EXPECT_EQ(consumed, t.consumed);
  EXPECT_EQ(status, t.status);
  // Warnings are negative and still deliver output. After a failure the buffer may hold part of a
  // conversion, so its content is not compared.
  if (t.status <= 0) {
    // The output may be longer than the result: "plain" returns 3 but lists "abc" and a zero,
    // which shows that the terminator is written although it is not counted.
    EXPECT_EQ(dest.substr(0, t.output.size()), t.output);
  }
  // Nothing is written past the destination length.
  EXPECT_EQ(dest[t.destLength], '\x7F');
}

TEST(TranslateDirect, Cases) {
  // The return value counts the terminator for NLS2_NULL_TERMINATE or a source length of exactly
  // -1. So "abc" gives 4 with -1 but 3 with -7, though both are measured up to the zero. With
  // UTF-16LE the count is 6 bytes of text plus 2, which makes 8; with 7 bytes of room just one of
  // the two zero bytes fits and the status becomes a warning.
  const Translation cases[] = {
      {"plain", 1208, 10, 367, "abc", 3, 0, 3, 3, 0, "abc\0"s},
      {"terminator counted", 1208, 10, 367, "abc", 3, NLS2_NULL_TERMINATE, 4, 3, 0, "abc\0"s},
      {"terminated source counts it", 1208, 10, 367, "abc", -1, 0, 4, 3, 0, "abc\0"s},
      {"other negative length", 1208, 10, 367, "abc", -7, 0, 3, 3, 0, "abc\0"s},
      {"utf-16le two zero bytes", 57359, 10, 367, "abc", 3, NLS2_NULL_TERMINATE, 8, 3, 0,
       "a\0b\0c\0\0\0"s},
      {"exact fit is not terminated", 1208, 3, 367, "abc", 3, NLS2_NULL_TERMINATE, 3, 3,
       NLS2_STRING_NOT_TERMINATED, "abc"},
      {"too small", 1208, 2, 367, "abc", 3, NLS2_NULL_TERMINATE, 0, 0, NLS2_BUFFER_OVERFLOW,
       ""},
      {"empty source", 1208, 0, 367, "abc", 0, 0, 0, 0, 0, ""},
      {"no room for non-empty source", 1208, 0, 367, "abc", 3, 0, 0, 0,
       NLS2_INVALID_PARAMETER, ""},
      {"unknown option bits", 1208, 10, 367, "abc", 3, 0x1, 0, 0, NLS2_INVALID_PARAMETER, ""},
      {"code page 0", 0, 10, 367, "abc", 3, 0, 0, 0, NLS2_INVALID_PARAMETER, ""},
      {"to EBCDIC 37", 37, 10, 1208, "Hello", 5, 0, 5, 5, 0, "\xC8\x85\x93\x93\x96"},
      {"from EBCDIC 37", 1208, 10, 37, "\xC8\x85\x93\x93\x96", 5, 0, 5, 5, 0, "Hello"},
      {"latin-1 to utf-8", 1208, 10, 819, "caf\xE9", 4, 0, 5, 4, 0, "caf\xC3\xA9"},
      // The terminator's width follows the destination's smallest character.
      {"utf-32le four zero bytes", 57361, 20, 367, "ab", 2, NLS2_NULL_TERMINATE, 12, 2, 0,
       "a\0\0\0b\0\0\0\0\0\0\0"s},
      {"utf-16le by CCSID", 1202, 10, 367, "ab", 2, NLS2_NULL_TERMINATE, 6, 2, 0,
       "a\0b\0\0\0"s},
      {"half a wide terminator fits", 57359, 7, 367, "abc", 3, NLS2_NULL_TERMINATE, 6, 3,
       NLS2_STRING_NOT_TERMINATED, "a\0b\0c\0"s},
      // A terminated UTF-16 source ends at a zero unit, not at its first zero byte.
      {"terminated utf-16 source", 1208, 10, 57359, "a\0b\0\0\0"s, -1, 0, 3, 4, 0, "ab\0"s},
  };
  for (const Translation& t : cases) run(t);
}

// This stands outside the table because run() reads dest[destLength], which for -1 would lie
// before the buffer.
TEST(TranslateDirect, NegativeDestinationLength) {
  char dest[4];
  int32_t consumed = 0, status = 0;
  EXPECT_EQ(NLS2_TranslateString(1208, dest, -1, 367, "a", 1, &consumed, 0, &status), 0);
  EXPECT_EQ(status, NLS2_INVALID_PARAMETER);
}

TEST(TranslateDirect, ConverterThatCannotOpen) {
  // 57355 names "sbcs", which ICU does not have; 99999 is no CCSID.
  for (uint32_t codepage : {57355u, 57356u, 99999u}) {
    // Each page is tried first as the destination and then as the source, since the two converters
    // are borrowed one after the other and either can fail.
    SCOPED_TRACE(codepage);
    char dest[8];
    int32_t consumed = 0, status = 0;
    EXPECT_EQ(NLS2_TranslateString(codepage, dest, 8, 367, "a", 1, &consumed, 0, &status), 0);
    EXPECT_GT(status, 0);
    status = 0;
    EXPECT_EQ(NLS2_TranslateString(1208, dest, 8, codepage, "a", 1, &consumed, 0, &status), 0);
    EXPECT_GT(status, 0);
  }
}

// Every row expects 0 consumed, also on success, because the path through the UTF-16 buffer does
// not report how much of the source it read.
TEST(TranslateBlanks, Cases) {
  const std::string ab2 = "ab  ";
  // Bits that are not known are tolerated next to a known one, so 0x4001 strips. 0x9 passes that
  // first check but names no blank mode and ends as an invalid option; with room for 1 byte the
  // size check comes earlier and reports the overflow. A tab counts as a blank and comes back as a
  // space, so "ab" and a tab become "ab" and a space.
  const Translation cases[] = {
      {"fill", 367, 6, 367, ab2, 4, NLS2_STRING_FILL, 6, 0, 0, "ab    "},
      {"strip", 367, 6, 367, ab2, 4, NLS2_STRIP_TRAILING, 2, 0, 0, "ab"},
      {"strip wins over fill", 367, 6, 367, ab2, 4, NLS2_STRIP_TRAILING | NLS2_STRING_FILL, 2,
       0, 0, "ab"},
      {"trailing kept", 367, 6, 367, ab2, 4, NLS2_STRING_TRAILING, 4, 0, 0, "ab  "},
      {"trailing cut to room", 367, 3, 367, ab2, 4, NLS2_STRING_TRAILING, 3, 0, 0, "ab "},
      {"fill and terminator", 367, 6, 367, ab2, 4, NLS2_STRING_FILL | NLS2_NULL_TERMINATE, 6,
       0, 0, "ab   \0"s},
      {"strip and terminator", 367, 6, 367, ab2, 4, NLS2_STRIP_TRAILING | NLS2_NULL_TERMINATE,
       3, 0, 0, "ab\0"s},
      {"strip with extra bits", 367, 6, 367, ab2, 4, 0x4001, 2, 0, 0, "ab"},
      {"terminator without mode", 367, 6, 367, ab2, 4, 0x9, 0, 0, NLS2_INVALID_OPTION, ""},
      {"too long before the mode check", 367, 1, 367, ab2, 4, 0x9, 0, 0, NLS2_BUFFER_OVERFLOW,
       ""},
      {"fill overflow", 367, 5, 367, "abcdefgh  ", 10, NLS2_STRING_FILL, 0, 0,
       NLS2_BUFFER_OVERFLOW, ""},
      {"tab is a blank", 367, 6, 367, "ab\t", 3, NLS2_STRING_TRAILING, 3, 0, 0, "ab "},
      {"zero unit ends the text", 367, 6, 367, "ab\0cd"s, 5, NLS2_STRIP_TRAILING, 2, 0, 0,
       "ab"},
      {"terminated source", 367, 6, 367, "ab ", -1, NLS2_STRING_FILL, 6, 0, 0, "ab    "},
      {"fill to EBCDIC", 37, 4, 1208, "ab", 2, NLS2_STRING_FILL, 4, 0, 0, "\x81\x82\x40\x40"},
      // Blanks of two bytes: the overflow is corrected by whole blanks.
      {"fill utf-16le", 57359, 8, 367, "ab", 2, NLS2_STRING_FILL, 8, 0, 0, "a\0b\0 \0 \0"s},
      {"fill utf-16le with terminator", 57359, 8, 367, "ab", 2,
       NLS2_STRING_FILL | NLS2_NULL_TERMINATE, 8, 0, 0, "a\0b\0 \0\0\0"s},
      {"fill utf-16le odd room", 57359, 7, 367, "ab", 2, NLS2_STRING_FILL, 6, 0, 0,
       "a\0b\0 \0"s},
  };
  for (const Translation& t : cases) run(t);
}

// Shift bytes of a stateful EBCDIC page count against the room like any byte.
TEST(TranslateBlanks, FillStatefulEbcdic) {
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // two ideographs in UTF-8
  char dest[8];
  int32_t consumed = 0, status = 0;
  // The ideographs take 1 + 4 + 1 = 6 bytes with their shifts. Padding to 8 units first gives 6
  // ideograph bytes plus 6 blanks, 12 in all; 4 too many, so 4 blanks go and 8 bytes remain.
  int32_t result = NLS2_TranslateString(930, dest, 8, 1208, nihon.c_str(), 6, &consumed,
                                        NLS2_STRING_FILL, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(result, 8);
  EXPECT_EQ(dest[0], '\x0E');  // shift out of single-byte mode
  EXPECT_EQ(dest[5], '\x0F');  // and back
  EXPECT_EQ(bytes(dest + 6, 2), "\x40\x40");
}

// A converter taken from the thread's cache behaves as a fresh one, even
// after a failed call left it in the middle of a stateful conversion.
TEST(TranslateCache, ResultsMatchFreshConverters) {
  const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC" "a";
  UErrorCode err = U_ZERO_ERROR;
  char expected[32];
  // ucnv_convert opens converters of its own by name, so the expected bytes do not depend on the
  // library's cache.
  int32_t expectedLength =
      ucnv_convert("ibm-930_P120-1999", "utf-8", expected, sizeof expected, text.c_str(),
                   static_cast<int32_t>(text.size()), &err);
  ASSERT_TRUE(U_SUCCESS(err));

  // The later rounds repeat the same calls in the same thread, after converters for these pages
  // have been used.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    char dest[32];
    int32_t consumed = 0, status = 0;
    // Three bytes hold the shift and one ideograph, so the overflow comes while the output is
    // still in double-byte mode. A state carried over would lose the leading shift in the next
    // call.
    EXPECT_EQ(NLS2_TranslateString(930, dest, 3, 1208, text.c_str(), -1, &consumed, 0, &status),
              0);
    EXPECT_EQ(status, NLS2_BUFFER_OVERFLOW);
    int32_t result = NLS2_TranslateString(930, dest, sizeof dest, 1208, text.c_str(),
                                          static_cast<int32_t>(text.size()), &consumed, 0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes(dest, result), bytes(expected, expectedLength));
    // The same page on both sides needs two converters at once.
    result = NLS2_TranslateString(930, dest, sizeof dest, 930, expected, expectedLength,
                                  &consumed, 0, &status);
    EXPECT_EQ(bytes(dest, result), bytes(expected, expectedLength));
  }
}

// More code pages than a thread keeps converters for: the ones put out make room for
// the others, and every translation stays right on the way round and back.
TEST(TranslateCache, MoreCodePagesThanTheCacheHolds) {
  const uint32_t pages[] = {37, 273, 277, 278, 280, 284, 285, 297, 500, 819, 850, 1047};
  for (int round = 0; round < 3; ++round) {
    // Going round in the same order means that a page comes up again only after the eleven others
    // have been used.
    for (uint32_t page : pages) {
      SCOPED_TRACE(testing::Message() << "round " << round << " page " << page);
      char middle[32], back[32];
      int32_t consumed = 0, status = 0;
      int32_t n = NLS2_TranslateString(page, middle, sizeof middle, 1208, "Quendal 42", 10,
                                       &consumed, 0, &status);
      ASSERT_EQ(status, 0);
      // The way back takes n bytes, not a terminated string, and so depends on the count returned
      // by the first call.
      int32_t m =
          NLS2_TranslateString(1208, back, sizeof back, page, middle, n, &consumed, 0, &status);
      ASSERT_EQ(status, 0);
      EXPECT_EQ(bytes(back, m), "Quendal 42");
    }
  }
}

TEST(TranslateCache, ThreadsTranslateAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      uint32_t pages[] = {37, 819, 57359, 1208};
      for (int i = 0; i < 200; ++i) {
        // The thread number shifts the starting page, so thread 0 begins with 37 and thread 2 with
        // 57359, and different pages are in use at once.
        uint32_t page = pages[(i + t) % 4];
        char middle[32], back[32];
        int32_t consumed = 0, status = 0;
        int32_t n = NLS2_TranslateString(page, middle, sizeof middle, 1208, "Quendal", 7,
                                         &consumed, 0, &status);
        // A fatal assertion returns from the lambda, so it ends this thread's loop and not the
        // whole test.
        ASSERT_EQ(status, 0);
        int32_t m = NLS2_TranslateString(1208, back, sizeof back, page, middle, n, &consumed,
                                         0, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(bytes(back, m), "Quendal");
      }
    });
  }
  // A std::thread destroyed while still joinable ends the program, so all of them are joined
  // before the vector goes away.
  for (auto& t : threads) t.join();
}

}  // namespace
