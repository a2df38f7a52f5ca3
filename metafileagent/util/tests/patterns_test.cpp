#include "xdpudp/patterns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "qtest/trace_capture.h"

namespace {

struct Pattern {
  explicit Pattern(const char* text) : expression(QAV0_OpenRegExPattern(text, &error)) {}
  ~Pattern() { QAV0_CloseRegExPattern(expression); }
  UParseError error{};
  URegularExpression* expression;
};

std::string Replace(const char* pattern, const char* text, const char* replacement, int type,
                    int* matched, int output_size = 256, int offset = 0) {
  Pattern compiled(pattern);
  EXPECT_NE(compiled.expression, nullptr) << pattern;
  std::string output(static_cast<size_t>(output_size), '\x7F');
  *matched = QAV0_RegExPatternReplace(compiled.expression, text, offset, type, replacement,
                                      output.data(), output_size);
  return output.c_str();
}

TEST(Patterns, Replacements) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* replacement;
    int type;
    const char* expected;
    int matched;
  } cases[] = {
      {"(\\d+)-(\\d+)", "a12-34b", "$2-$1", QAV_REPLACE_FIRST, "a34-12b", 1},
      {"x", "axbxc", "y", QAV_REPLACE_ALL, "aybyc", 1},
      {"x", "axbxc", "y", QAV_REPLACE_FIRST, "aybxc", 1},
      {"(\\d+)", "a5", "cost $1 $", QAV_REPLACE_FIRST, "acost 5 $", 1},
      {"b", "abc", "\\u0041", QAV_REPLACE_FIRST, "aAc", 1},
      {"b", "abc", "\\U0001F600", QAV_REPLACE_FIRST,
       "a\xF0\x9F\x98\x80"
       "c",
       1},
      {"b", "abc", "\\x\\", QAV_REPLACE_FIRST, "axc", 1},
      {"b", "abc", "\\u00G1", QAV_REPLACE_FIRST, "au00G1c", 1},
      {"(a)?(b)(c)", "xbcx", "[$#2]", QAV_REPLACE_FIRST, "x[c]x", 1},
      {"(a)?(b)(c)", "xbcx", "[$#3]", QAV_REPLACE_FIRST, "x[]x", 1},
      {"(\\d+)-(\\d+)", "a12-34b", "$@2", QAV_REPLACE_FIRST, "a\\d+b", 1},
      {"(\\d+)-(\\d+)", "a12-34b", "<$3>", QAV_REPLACE_FIRST, "a<>b", 1},
      {"(\\d+)-(\\d+)", "a12-34b", "$0", QAV_REPLACE_FIRST, "a12-34b", 1},
      {"(\\d+)-(\\d+)", "a12-34b", "$#", QAV_REPLACE_FIRST, "a$#b", 1},
      {"z", "abc", "y", QAV_REPLACE_ALL, "abc", 0},
      // an empty match moves one character on, and the loop ends
      {"x*", "abc", "-", QAV_REPLACE_ALL, "-a-b-c-", 1},
      // the next search starts behind the inserted text
      {"x", "axbxc", "xx", QAV_REPLACE_ALL, "axxbxxc", 1},
      {"(o)", "foo boo", "0", QAV_REPLACE_ALL, "f00 b00", 1},
  };
  for (const Case& c : cases) {
    int matched = -1;
    EXPECT_EQ(Replace(c.pattern, c.text, c.replacement, c.type, &matched), c.expected)
        << c.pattern << " on " << c.text << " with " << c.replacement;
    EXPECT_EQ(matched, c.matched) << c.pattern << " on " << c.text;
  }
}

TEST(Patterns, OutputIsBounded) {
  int matched = 0;
  EXPECT_EQ(Replace("b", "abcdefghij", "BBBB", QAV_REPLACE_FIRST, &matched, 8), "aBBBBcd");
  EXPECT_EQ(matched, 1);
  // whole characters only: the cut never leaves half of one
  EXPECT_EQ(Replace("b", "abc", "\xC3\xA9\xC3\xA9\xC3\xA9", QAV_REPLACE_FIRST, &matched, 7),
            "a\xC3\xA9\xC3\xA9");
  EXPECT_EQ(Replace("x", "axaxaxaxax", "yyyy", QAV_REPLACE_ALL, &matched, 12), "ayyyyayyyya");
  EXPECT_EQ(Replace("x", "ax", "y", 3, &matched), "");
  EXPECT_EQ(matched, 0);
}

TEST(Patterns, MatchFromOffset) {
  Pattern b("b");
  int at = -1;
  EXPECT_EQ(QAV0_IsRegExPatternMatch(b.expression, "abcb", 2, &at), 1);
  EXPECT_EQ(at, 3);
  EXPECT_EQ(QAV0_IsRegExPatternMatch(b.expression, "abcb", 9, &at), 0);
  EXPECT_EQ(at, 9);
  EXPECT_EQ(QAV0_IsRegExPatternMatch(b.expression, "xyz", 0, &at), 0);
  EXPECT_EQ(QAV0_IsRegExPatternMatch(nullptr, "xyz", 0, &at), 0);

  Pattern bad("(unclosed");
  EXPECT_EQ(bad.expression, nullptr);
}

// Catastrophic backtracking is cut off by the pattern's limits: no match, traced.
TEST(Patterns, BacktrackingIsBounded) {
  Pattern nested("(a+)+b");
  ASSERT_NE(nested.expression, nullptr);
  std::string text(60, 'a');
  qtest::TraceCapture trace("ERROR");
  auto started = std::chrono::steady_clock::now();
  int at = 0;
  EXPECT_EQ(QAV0_IsRegExPatternMatch(nested.expression, text.c_str(), 0, &at), 0);
  char output[128];
  EXPECT_EQ(QAV0_RegExPatternReplace(nested.expression, text.c_str(), 0, QAV_REPLACE_ALL, "x",
                                     output, sizeof output),
            0);
  EXPECT_EQ(std::string(output), text);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  bool limited = false;
  for (const std::string& line : trace.Lines()) limited |= line.find("limit") != std::string::npos;
  EXPECT_TRUE(limited);
}

}  // namespace
