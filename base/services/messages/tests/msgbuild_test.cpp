// The text builder and parameter formatter on their own: markers, limits and
// the conversions of the parameters into UTF-16.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "msg_builder.h"
#include "msgbase_writer.h"
#include "qbscore/qbstr.h"
#include "qtest/trace_capture.h"

namespace {

using qbs::msg::BuildText;

struct Formatted {
  int32_t rc;
  std::vector<std::u16string> parameters;
  uint32_t bytes;
};

// Runs FormatParms with a block of 512 UTF-16 units, which is the 1,024 bytes announced in bytes.
// A count of zero or less gives an empty pointer array.
Formatted format(int32_t count, const char* formats, ...) {
  std::vector<char16_t> block(512);
  uint32_t bytes = 1024;
  std::vector<const char16_t*> pointers(static_cast<std::size_t>(count > 0 ? count : 0));
  va_list arguments;
  va_start(arguments, formats);
  // Braced initialisers are evaluated left to right, so bytes is read after FormatParms has
  // updated it.
  Formatted out{qbs::msg::FormatParms(block.data(), &bytes, count, pointers.data(), formats, arguments), {}, bytes};
  va_end(arguments);
  // The pointers are followed only after success, and the texts are copied because block ends with
  // this function.
  if (out.rc == 0)
    for (const char16_t* p : pointers) out.parameters.emplace_back(p);
  return out;
}

struct Built {
  int32_t rc;
  std::u16string text;
};

// The capacity is in bytes, but the length handed back is used as a count of UTF-16 units. The '#'
// fill makes any unit that BuildText did not write visible in the result.
Built build(uint32_t capacity, const char* id, const std::u16string& text, std::vector<std::u16string> parameters) {
  std::vector<char16_t> output(capacity / 2 + 1, u'#');
  std::vector<const char16_t*> pointers;
  for (const std::u16string& p : parameters) pointers.push_back(p.c_str());
  uint32_t length = capacity;
  int32_t rc = BuildText(output.data(), &length, id, text, static_cast<int32_t>(parameters.size()), pointers.data());
  return {rc, rc == 0 ? std::u16string(output.data(), length) : u""};
}

TEST(MsgFormatParms, ConvertsEachParameterToUtf16) {
  Formatted f = format(3, "%s\t%d\t%5.1f", "text", -42, 2.25);
  ASSERT_EQ(f.rc, 0);
  // 2.25 is exact in binary, so one decimal rounds the tie to the even digit: 2.2, padded to five
  // characters.
  EXPECT_EQ(f.parameters, (std::vector<std::u16string>{u"text", u"-42", u"  2.2"}));
  // The byte count includes a terminating zero unit for each parameter: 15 units, 30 bytes.
  EXPECT_EQ(f.bytes, (4 + 1 + 3 + 1 + 5 + 1) * 2u);
}

TEST(MsgFormatParms, UConversionTakesUtf8Text) {
  const char* greek = "\xCE\xB1\xCE\xB2\xF0\x9F\x98\x80";  // alpha, beta, an emoji
  Formatted f = format(2, "%-4U\t%s", greek, "plain");
  ASSERT_EQ(f.rc, 0);
  // No padding is expected: a width of 4 is already filled by 8 UTF-8 bytes or 4 UTF-16 units,
  // though not by 3 characters.
  EXPECT_EQ(f.parameters[0], u"\u03B1\u03B2\U0001F600");
  EXPECT_EQ(f.parameters[1], u"plain");
}

TEST(MsgFormatParms, CountAndLengthLimits) {
  std::string formats25, formats26;
  for (int i = 0; i < 26; ++i) (i < 25 ? formats25 : formats26) += (i ? "\t%d" : "%d");
  formats26 = formats25 + "\t%d";
  qbstrcmd("ENABLE ERRLOG NORMAL");  // error records reach the trace
  qtest::TraceCapture errors(nullptr);
  EXPECT_EQ(format(25, formats25.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                   23, 24, 25)
                .rc,
            0);
  EXPECT_EQ(format(26, formats26.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                   22, 23, 24, 25, 26)
                .rc,
            6);
  EXPECT_TRUE(errors.Has("Specified number of parms (26) exceeds maximum (25)"));
  EXPECT_EQ(format(2, "%s", "a", "b").rc, 6);
  EXPECT_TRUE(errors.Has("Number of parms (2) exceeds number of format specifiers 1)"));
  EXPECT_EQ(format(1, "%s\t%s", "a").rc, 6);
  EXPECT_TRUE(errors.Has("Number of format specifiers (2) number of parms (1)"));
  const std::string big(1100, 'x');
  EXPECT_EQ(format(1, "%s", big.c_str()).rc, 6);
  EXPECT_TRUE(errors.Has("Message exceeds maximum length (1023)"));
  // Fits the formatted area but not the 1,024-byte block as UTF-16.
  const std::string half(600, 'y');
  // 600 characters pass the limit of 1,023, but need 1,202 bytes as UTF-16 with the terminator.
  EXPECT_EQ(format(1, "%s", half.c_str()).rc, 6);
  EXPECT_TRUE(errors.Has("Parameter 1 would exceed maximum length of parm buffer."));
}

// Two parameters are supplied, so &0 and &3 are out of range. "&&" is consumed as a literal
// ampersand first, which leaves the 1 in "&&1" as plain text, and a marker's digit may be any
// script's decimal digit, such as U+0662 for 2.
TEST(MsgBuildText, MarkersAreReplacedOrRefused) {
  struct Case {
    std::u16string text;
    int32_t rc;
    std::u16string built;
  } cases[] = {
      {u"&1 and &2", 0, u"one and two"},
      {u"&&1 stays", 0, u"&1 stays"},
      {u"a && b", 0, u"a & b"},
      {u"\u0663 Arabic-indic digit: &\u0662", 0, u"\u0663 Arabic-indic digit: two"},
      {u"&0", 1, u""},
      {u"&3", 1, u""},
      {u"&x", 1, u""},
      {u"trailing &", 1, u""},
  };
  for (const Case& c : cases) {
    Built b = build(510, nullptr, c.text, {u"one", u"two"});
    EXPECT_EQ(b.rc, c.rc) << msg_test::utf8(c.text);
    EXPECT_EQ(b.text, c.built) << msg_test::utf8(c.text);
  }
}

TEST(MsgBuildText, IdPrefixAndCapacity) {
  EXPECT_EQ(build(510, "KBS1", u"text", {}).text, u"KBS1       text");
  // 24 bytes are 12 units. The padded id takes 11 and one is held back, so nothing is left for the
  // text and the build is refused.
  EXPECT_EQ(build(24, "KBS1", u"text", {}).rc, 1);
  // An odd capacity of 25 bytes counts as 12 whole units, which leaves 11 letters, a to k.
  EXPECT_EQ(build(25, nullptr, u"abcdefghijklmnopqrstuvwxyz", {}).text, u"abcdefghijk") << "cut to the capacity less one unit";
}

TEST(MsgBuildText, LongParameterIsCutAndTraced) {
  qbstrcmd("ENABLE ERRLOG NORMAL");  // error records reach the trace
  qtest::TraceCapture errors(nullptr);
  std::u16string big(400, u'p');
  Built b = build(510, "KBS0001I ", u"Value: &1!", {big});
  ASSERT_EQ(b.rc, 0);
  EXPECT_LE(b.text.size() * 2, 510u - 2);
  // The id is padded to 11 units and "Value: " adds 7, so the parameter starts at unit 18.
  EXPECT_EQ(b.text.substr(0, 18), u"KBS0001I   Value: ");
  EXPECT_EQ(b.text.back(), u'!') << "the text after the cut parameter still fits";
  EXPECT_LT(b.text.size(), 18u + 400u);
  EXPECT_TRUE(errors.Has("parameter 1 would cause message KBS0001I  to exceed maximum length."));
}

}  // namespace
