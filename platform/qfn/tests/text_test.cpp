// Text helpers, Base64, storage and process information.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qfn/bss1.h"

namespace {

// Checks the BSS1 helpers for matching, tokenising, Base64, storage and process information,
// mostly against tables of inputs and expected results. Output variables often start with a value
// the call must overwrite, so a result left unset fails. Sizes are chosen to reach the edges: text
// that ends early, buffers one byte short and null outputs.
TEST(QfnMatch, CaseBlindOverTheGivenLength) {
  struct Case {
    const char* keyword;
    const char* text;
    size_t length;
    bool equal;
  } cases[] = {
      {"proxy", "PROXY", 5, true},  {"proxy", "PRo", 3, true},    {"proxy", "pra", 3, false},
      {"listen", "lis", 0, false},  {"Listen", "lISTEN", 0, true}, {"a", "a", 1, true},
      {"ab", "a", 2, false},  // the text ends first
  };
  // Length 0 compares whole strings, so "listen" and "lis" differ, while length 3 finds "proxy"
  // and "PRo" equal.
  for (const Case& c : cases)
    EXPECT_EQ(BSS1_Match(c.keyword, c.text, c.length) == 0, c.equal) << c.keyword << " " << c.text;
  // The sign gives the order, not just the difference.
  EXPECT_LT(BSS1_Match("abc", "abd", 0), 0);
}

std::vector<std::string> Tokens(const char* text, size_t length, const char* delimiters) {
  std::vector<std::string> tokens;
  const char* cursor = text;
  size_t remaining = length;
  const char* token;
  size_t token_length;
  // Each call moves cursor and remaining forward, and the first non-zero status ends the loop.
  // Tokens come as a pointer and a length, so they are copied by length.
  while (BSS1_Tokenize(&cursor, &remaining, &token, &token_length, delimiters) == 0)
    tokens.emplace_back(token, token_length);
  return tokens;
}

TEST(QfnTokenize, SplitsOnDelimitersWithinTheRemainingLength) {
  using V = std::vector<std::string>;
  // Null delimiters split on blanks, tabs and newlines.
  EXPECT_EQ(Tokens("  one\ttwo \n three ", 18, nullptr), (V{"one", "two", "three"}));
  // Adjacent delimiters give no empty token between them.
  EXPECT_EQ(Tokens("a,b;;c", 6, ",;"), (V{"a", "b", "c"}));
  EXPECT_EQ(Tokens("abc def", 5, nullptr), (V{"abc", "d"}));  // stops at the length
  EXPECT_EQ(Tokens("   ", 3, nullptr), V{});
  EXPECT_EQ(Tokens("", 0, nullptr), V{});
}

TEST(QfnDecode64, DecodesAndRefusesBadInput) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"", true, ""},         {"TWFu", true, "Man"},   {"TWE=", true, "Ma"}, {"TWE", true, "Ma"},
      {"TQ==", true, "M"},    {"TQ", true, "M"},       {"T", false, ""},     {"TW*u", false, ""},
      {"TQ===", false, ""},   {"T=Q=", false, ""},     {"TWFu TWFu", false, ""},
  };
  for (const Case& c : cases) {
    char out[16];
    // Starts at 99, so the empty text passes only if the call sets the length to 0.
    size_t length = 99;
    int status = BSS1_Decode64(c.text, strlen(c.text), out, sizeof out, &length);
    EXPECT_EQ(status == 0, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::string(out, length), c.bytes) << c.text;
    }
  }
  char small[2];
  size_t length;
  // "TWFu" decodes to three bytes, one more than the buffer holds, so the call must refuse it.
  EXPECT_NE(BSS1_Decode64("TWFu", 4, small, sizeof small, &length), 0);  // no overrun
}

TEST(QfnStorage, ZeroFilled) {
  auto* bytes = static_cast<unsigned char*>(BSS1_GetMem(64));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0);
  BSS1_FreeMem(bytes, 64);
}

TEST(QfnStorage, StatusFormAnswersWithTheStorageOrAReason) {
  void* address = nullptr;
  // Starts non-zero, so a later 0 proves the call wrote it.
  int32_t reason = -1;
  ASSERT_EQ(0, BSS1_GetMem(48, &address, &reason));
  ASSERT_NE(nullptr, address);
  EXPECT_EQ(0, reason);
  EXPECT_EQ(0, static_cast<unsigned char*>(address)[47]);
  reason = -1;
  EXPECT_EQ(0, BSS1_FreeMem(address, 48, &reason));
  EXPECT_EQ(0, reason);
  // With nowhere to put the address, the call must fail and give a non-zero reason.
  EXPECT_NE(0, BSS1_GetMem(48, nullptr, &reason));
  EXPECT_NE(0, reason);
  // Storage placed anywhere comes zero-filled in the same status form.
  ASSERT_EQ(0, BSS1_GetAnyMem(4096, &address, &reason));
  EXPECT_EQ(0, static_cast<unsigned char*>(address)[4095]);
  EXPECT_EQ(0, BSS1_FreeMem(address, 4096, &reason));
  EXPECT_NE(0, BSS1_GetAnyMem(16, nullptr, &reason));
  EXPECT_NE(0, reason);
}

TEST(QfnInfo, RealSystemData) {
  char text[256];
  utsname system{};
  uname(&system);
  char host[256] = {};
  // A name that is cut may come back without a terminator; the zeroed array and the byte held back
  // supply one.
  gethostname(host, sizeof host - 1);
  struct Case {
    int item;
    std::string expected;
  } cases[] = {
      {BSS1_INFO_SYSID, host},
      {BSS1_INFO_OSTYPE, system.sysname},
      {BSS1_INFO_OSVERS, system.release},
      {BSS1_INFO_PID, std::to_string(getpid())},
      {BSS1_INFO_PROGRAM, "qfn_core_test"},
      {BSS1_INFO_SYSTYPE, system.machine},
      {BSS1_INFO_SVCPT, std::string("qfn_core_test_") + host},
      {BSS1_INFO_JOB, ""},
      {999, ""},
  };
  // An unknown item such as 999 gives an empty text and length 0 rather than leaving the previous
  // row's text in the buffer.
  for (const Case& c : cases) {
    int length = BSS1_Info(c.item, text, sizeof text);
    EXPECT_EQ(std::string(text), c.expected) << "item " << c.item;
    EXPECT_EQ(length, static_cast<int>(c.expected.size())) << "item " << c.item;
  }
  char tiny[4];
  // Four bytes hold three characters and the terminator. The result is the length written, not the
  // full length: "Linux" gives "Lin" and 3.
  EXPECT_EQ(BSS1_Info(BSS1_INFO_OSTYPE, tiny, sizeof tiny), 3);  // cut, terminated
  EXPECT_EQ(std::string(tiny), std::string(system.sysname).substr(0, 3));
}

}  // namespace
