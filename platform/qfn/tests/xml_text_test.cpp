// Character references for XML and HTML text: what each choice of escapes replaces.
#include "qfn/xml_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Runs a table of texts through both forms of the escaper, the one that returns a new string and
// the one that appends, and then checks the reference chosen for single characters. The escapes
// argument is a set of bits that adds to a fixed base: &, < and > are replaced even when it is 0.
TEST(QfnXmlText, ReferencesByChoiceOfEscapes) {
  struct Case {
    std::string_view text;
    unsigned escapes;
    std::string_view expected;
  };
  const unsigned kAll = qfn::kXmlQuote | qfn::kXmlApostrophe | qfn::kXmlControls;
  // kXmlControls covers line feed and tab as well, while kXmlLineFeed leaves tab and carriage
  // return alone. The sv suffix keeps the text after an embedded NUL, which a plain literal would
  // lose.
  const Case cases[] = {
      {"", kAll, ""},
      {"plain text", kAll, "plain text"},
      {"a&b<c>d", 0, "a&amp;b&lt;c&gt;d"},
      {"&amp;", 0, "&amp;amp;"},
      {"\"x' y\"", qfn::kXmlQuote, "&quot;x' y&quot;"},
      {"'it\"s'", qfn::kXmlApostrophe, "&apos;it\"s&apos;"},
      {"a\nb\tc\r", qfn::kXmlLineFeed, "a&#10;b\tc\r"},
      {"a\nb\tc\x01\x1f", qfn::kXmlControls, "a&#10;b&#9;c&#1;&#31;"},
      {"a\0b"sv, qfn::kXmlControls, "a&#0;b"},
      // DEL and the octets of UTF-8 sequences stay as they are.
      {"\x7f\xc3\xa9 \xe2\x82\xac", kAll, "\x7f\xc3\xa9 \xe2\x82\xac"},
      {"<k a=\"1\">\n", qfn::kXmlQuote | qfn::kXmlLineFeed, "&lt;k a=&quot;1&quot;&gt;&#10;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(qfn::XmlEscaped(c.text, c.escapes), c.expected);
    // The text already in the target must survive in front of what is appended.
    std::string appended = "head:";
    qfn::AppendXmlEscaped(appended, c.text, c.escapes);
    EXPECT_EQ(appended, "head:" + std::string(c.expected));
  }
}

TEST(QfnXmlText, ReferenceOfOneCharacter) {
  EXPECT_EQ(qfn::XmlReference('&', 0), "&amp;");
  // An empty result means the character stands for itself under these escapes.
  EXPECT_EQ(qfn::XmlReference('"', 0), "");
  EXPECT_EQ(qfn::XmlReference('"', qfn::kXmlQuote), "&quot;");
  EXPECT_EQ(qfn::XmlReference('\n', qfn::kXmlQuote), "");
  EXPECT_EQ(qfn::XmlReference('\n', qfn::kXmlLineFeed), "&#10;");
  EXPECT_EQ(qfn::XmlReference('\t', qfn::kXmlLineFeed), "");
  EXPECT_EQ(qfn::XmlReference('z', qfn::kXmlQuote | qfn::kXmlApostrophe | qfn::kXmlControls), "");
}

}  // namespace
