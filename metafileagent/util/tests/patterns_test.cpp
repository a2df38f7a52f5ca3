#include "xdpudp/patterns.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <chrono>
#include <string>
#include <vector>

#include "pattern_literal.h"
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
      // patterns with a leading literal, over records with and without it and with
      // characters outside ASCII; with groups, the span from the first to the last group
      // is replaced
      {"host([0-9]+)", "a host12 b host7", "<$1>", QAV_REPLACE_ALL, "a host<12> b host<7>", 1},
      {"host[0-9]+", "a host12 b host7", "node", QAV_REPLACE_ALL, "a node b node", 1},
      {"host([0-9]+)", "no such record", "node$1", QAV_REPLACE_ALL, "no such record", 0},
      {"caf\u00e9 (\\w+)", "un caf\xC3\xA9 cr\xC3\xA8me", "[$1]", QAV_REPLACE_FIRST,
       "un caf\xC3\xA9 [cr\xC3\xA8me]", 1},
      {"caf\u00e9", "cafe caf", "x", QAV_REPLACE_ALL, "cafe caf", 0},
      {"st(a)tus", "\xC3\xA9 status", "[$1]", QAV_REPLACE_ALL, "\xC3\xA9 st[a]tus", 1},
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

// The literal every match begins with, read from the pattern's text: wherever the text
// leaves a doubt, none.
TEST(Patterns, LeadingLiteral) {
  struct Case {
    const char16_t* pattern;
    uint32_t flags;
    const char* literal;
  } cases[] = {
      {u"status=(FAIL|ERR)", 0, "status="},
      {u"host([0-9]+)", UREGEX_MULTILINE | UREGEX_DOTALL, "host"},
      {u"a\\.b\\=c", 0, "a.b=c"},
      {u"ab*c", 0, "a"},  // a quantifier takes the last character
      {u"ab?c", 0, "a"},
      {u"ab{0}c", 0, "a"},
      {u"ab\\.+c", 0, "ab"},
      {u"ab\\d", 0, "ab"},
      {u"caf\u00e9", 0, "caf"},  // printable ASCII only
      {u"ab(c|d)e", 0, "ab"},
      {u"ab[|(]c", 0, "ab"},
      {u"ab(?<=b)c(?!d)", 0, "ab"},
      {u"ab\\Q(|\\Ecd", 0, "ab"},
      {u"ab|c", 0, ""},  // an alternative at the top level
      {u"ab(c)|d", 0, ""},
      {u"ab[x]|d", 0, ""},
      {u"ab\\Q(\\E|d", 0, ""},
      {u"ab[(]|d", 0, ""},
      {u"ab[[x]()|c]", 0, ""},  // a set inside a set: its end is not sure
      {u"ab[]()|c]", 0, ""},
      {u"ab[{]}|c]", 0, ""},
      {u"ab(?#(x)|c", 0, ""},  // a comment ends at its first parenthesis
      {u"ab(?x)c#(\n|d", 0, ""},
      {u"ab(?i)c", 0, ""},
      {u"ab\\Gc", 0, ""},
      {u"ab)c", 0, ""},
      {u"^ab", 0, ""},
      {u"(?i)ab", 0, ""},
      {u"\\bword", 0, ""},
      {u"x*", 0, ""},
      {u"ab", UREGEX_CASE_INSENSITIVE, ""},
      {u"ab", UREGEX_COMMENTS, ""},
      {u"ab", UREGEX_LITERAL, ""},
      {u"ab\\", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(xdpudp::LeadingLiteral(c.pattern, c.flags), c.literal)
        << std::u16string_view(c.pattern).size() << " units, flags " << c.flags;
}

// The plain engine's answer: the record read by the default code page's converter, the
// pattern compiled as given, one search from the offset.
struct Answer {
  int matched;
  int at;
  bool operator==(const Answer&) const = default;
};

std::u16string DecodedByDefault(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(nullptr, &status);
  std::u16string units(bytes.size() + 1, u'\0');
  int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(units.data()),
                                 static_cast<int32_t>(units.size()), bytes.data(),
                                 static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(converter);
  units.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return units;
}

Answer PlainSearch(URegularExpression* expression, const std::string& record, int offset) {
  UErrorCode status = U_ZERO_ERROR;
  URegularExpression* copy = uregex_clone(expression, &status);
  std::u16string units = DecodedByDefault(record);
  uregex_setText(copy, reinterpret_cast<const UChar*>(units.data()),
                 static_cast<int32_t>(units.size()), &status);
  Answer answer{0, offset};
  if (uregex_find(copy, offset, &status) && U_SUCCESS(status)) {
    answer.matched = 1;
    answer.at = uregex_start(copy, 0, &status);
  }
  uregex_close(copy);
  return answer;
}

// A table of patterns and records, searched from several offsets, gives what the plain
// engine gives: found or not, and where.
TEST(Patterns, SearchesAgreeWithThePlainEngine) {
  const std::vector<std::pair<const char*, uint32_t>> patterns = {
      {"status=(FAIL|ERR)", 0},
      {"status=", 0},
      {"host([0-9]+) ", 0},
      {"host$", 0},
      {"host$", UREGEX_MULTILINE},
      {"^host", 0},
      {"ab*c", 0},
      {"ab|z", 0},
      {"ab[|]c|z", 0},
      {"ab(?#(x)|z", 0},
      {"ab\\Q(\\E|z", 0},
      {"ab(?<=b)c", 0},
      {"caf\u00e9 (\\w+)", 0},
      {"caf\u00e9", 0},
      {"\u00e9+", 0},
      {"x*", 0},
      {"status", UREGEX_CASE_INSENSITIVE},
      {"(?i)status", 0},
      {"st(?i)atus", 0},
      {"a.c", UREGEX_LITERAL},
      {"a c # note", UREGEX_COMMENTS},
      {"word\\b", 0},
  };
  const std::vector<const char*> records = {
      "",
      "status=FAIL",
      "2026-12-18 02:00:1 host7 status=OK value=7",
      "x status=ERR y status=FAIL",
      "STATUS=fail",
      "stATUS",
      "host12 host",
      "a host\nhost\nx",
      "ac abbc abxc",
      "z",
      "xab|cz",
      "ab(c",
      "caf\xC3\xA9 cr\xC3\xA8me caf\xC3\xA9",
      "\xC3\xA9\xC3\xA9 status=FAIL",
      "\xF0\x9F\x98\x80 status=ERR host1 ",
      "a.c abc",
      "wordy word",
  };
  const int offsets[] = {0, 1, 3, 7, 40, -1};
  // This ICU reads the default code page as UTF-8 always: ASCII is kept as it is, and
  // other text goes through the converter.
  ASSERT_STREQ(ucnv_getDefaultName(), "UTF-8");
  int matches = 0;
  for (const auto& [pattern_utf8, flags] : patterns) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string pattern = DecodedByDefault(pattern_utf8);
    URegularExpression* expression =
        uregex_open(reinterpret_cast<const UChar*>(pattern.data()),
                    static_cast<int32_t>(pattern.size()), flags, nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << pattern_utf8;
    for (const char* record : records) {
      for (int offset : offsets) {
        int at = -99;
        const Answer ours{QAV0_IsRegExPatternMatch(expression, record, offset, &at), at};
        matches += ours.matched;
        EXPECT_EQ(ours, PlainSearch(expression, record, offset))
            << pattern_utf8 << " (flags " << flags << ") on <" << record << "> from " << offset;
      }
    }
    uregex_close(expression);
  }
  EXPECT_GT(matches, 100);
}

// An expression closed and another opened in its place (often at the same address) is
// searched with its own pattern's literal, not the one read for the first.
TEST(Patterns, ReopenedExpressionReadsItsOwnLiteral) {
  for (int round = 0; round < 4; ++round) {
    int at = -1;
    {
      Pattern first("alpha=(\\d)");
      EXPECT_EQ(QAV0_IsRegExPatternMatch(first.expression, "x alpha=1", 0, &at), 1);
      EXPECT_EQ(at, 2);
      EXPECT_EQ(QAV0_IsRegExPatternMatch(first.expression, "beta=1", 0, &at), 0);
    }
    Pattern second("beta=(\\d)");
    EXPECT_EQ(QAV0_IsRegExPatternMatch(second.expression, "beta=1", 0, &at), 1);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(QAV0_IsRegExPatternMatch(second.expression, "x alpha=1", 0, &at), 0);
  }
}

}  // namespace
