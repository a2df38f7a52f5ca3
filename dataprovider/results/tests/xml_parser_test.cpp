// The in-place XML reader: callbacks, entity references, its error texts and its quirks.
#include "gnxhost_runtime/xml_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_scans.h"
#include "recording_handler.h"

namespace gnxhost {
namespace {

using Events = std::vector<std::string>;

struct Case {
  const char* document;
  bool ok;
  Events events;
};

// The events of parsing text from a heap copy of exactly its length and its terminator,
// so that a read past the end is caught; ok receives the result.
Events Parse(const std::string& text, bool* ok) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  testing::RecordingHandler handler;
  SimpleXMLParser parser(&handler);
  *ok = parser.parse(copy.get());
  return handler.events;
}

// The case, and with fragmented_copy every fragment of it: each document cut short after
// every byte, each cut in a copy of its own length. A cut document yields a beginning of
// the whole document's events, at most its last event differing (the error it ends with).
void run(const Case& c, bool fragmented_copy = false) {
  bool ok = false;
  EXPECT_EQ(Parse(c.document, &ok), c.events) << c.document;
  EXPECT_EQ(ok, c.ok) << c.document;
  if (!fragmented_copy) return;
  std::string whole = c.document;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    Events events = Parse(whole.substr(0, cut), &ok);
    size_t same = events.empty() || ok ? events.size() : events.size() - 1;
    ASSERT_LE(same, c.events.size()) << c.document << " cut at " << cut;
    EXPECT_TRUE(
        std::equal(events.begin(), events.begin() + static_cast<long>(same), c.events.begin()))
        << c.document << " cut at " << cut;
  }
}

TEST(SimpleXMLParser, CallbacksOfWellFormedDocuments) {
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><a></a>", true, {"S:a", "E:a"}},
      {"<!-- c --><a><!-- inner --></a><!-- after -->", true, {"S:a", "E:a"}},
      {"<a x=\"1\" y=\"two\"/>", true, {"S:a{x=1;y=two;}", "E:a"}},
      {"<a/>", true, {"S:a", "E:a"}},
      {"<a>\n  <b>t &lt;&gt;&amp;&quot;&apos;</b>\n</a>", true,
       {"S:a", "C:\n  ", "S:b", "C:t <>&\"'", "E:b", "C:\n", "E:a"}},
      {"<a>&#65;&#x41;&#x42;</a>", true, {"S:a", "C:AAB", "E:a"}},
      {"<a>&amp;lt;</a>", true, {"S:a", "C:&lt;", "E:a"}},          // replaced once
      {"<a>fish & chips</a>", true, {"S:a", "C:fish & chips", "E:a"}},  // no ';' later
      {"<a v=\"x&gt;y\" v=\"second\"></a>", true, {"S:a{v=second;}", "E:a"}},  // repeated name
      {"<a v=\"&#xE9;\"/>", true, {"S:a{v=\xC3\xA9;}", "E:a"}},
      {"<a>&#8364;&#x1F600;</a>", true, {"S:a", "C:\xE2\x82\xAC\xF0\x9F\x98\x80", "E:a"}},
      {"<a></a>trailing text", true, {"S:a", "E:a"}},  // text after the last tag is dropped
      {"", true, {}},
  };
  for (const Case& c : cases) run(c, true);
}

TEST(SimpleXMLParser, Quirks) {
  const Case cases[] = {
      // Tabs are not skipped: the attribute name begins with the tab.
      {"<a\tx=\"1\"/>", true, {"S:a\tx=\"1\"", "E:a\tx=\"1\""}},
      {"<a \tx=\"1\"/>", true, {"S:a{\tx=1;}", "E:a"}},
      // Attribute names are not trimmed.
      {"<a x =\"1\"/>", true, {"S:a{x =1;}", "E:a"}},
      // A declaration of a document type is read as a tag.
      {"<!DOCTYPE a><a></a>", false, {"F:Cannot find start of attribute value"}},
      {"<!DOCTYPE x=\"1\"><a></a></!DOCTYPE>", true,
       {"S:!DOCTYPE{x=1;}", "S:a", "E:a", "E:!DOCTYPE"}},
      // Single-quoted values are refused.
      {"<a x='1'/>", false, {"F:Attribute value does not start with quote"}},
  };
  for (const Case& c : cases) run(c, true);
}

TEST(SimpleXMLParser, EveryErrorText) {
  const Case cases[] = {
      {"<a><b></b>", false, {"S:a", "S:b", "E:b", "F:Missing end tag for element: a"}},
      {"<a><!-- open", false, {"S:a", "F:Unfinished comment found"}},
      {"<?xml version", false, {"F:Unfinished declaration found"}},
      {"<abc", false, {"F:Cannot find end of tag"}},
      {"</abc", false, {"F:Cannot find end of tag"}},
      {"<a/ >", false, {"F:Incorrect end of tag"}},
      {"</a>", false, {"F:Unbalanced end tag found:"}},
      {"<a></b>", false, {"S:a", "F:Mismatched end tag found: b != a"}},
      {"<a></a >", false, {"S:a", "F:Element ending tags cannot have attributes"}},
      {"<a ", false, {"F:Cannot find end of tag or start of attribute"}},
      {"<a x=\"1\" /x>", false, {"F:Incorrect end of tag found"}},
      {"<a x>", false, {"F:Cannot find start of attribute value"}},
      {"<a x=1>", false, {"F:Attribute value does not start with quote"}},
      {"<a x=\"1>", false, {"F:Cannot find end of attribute value"}},
      {"<a>&;</a>", false, {"S:a", "F:Entity name cannot be empty"}},
      {"<a>&nbsp;</a>", false, {"S:a", "F:Unrecognized entity: nbsp"}},
      {"<a>&x;</a>", false, {"S:a", "F:Unrecognized entity: x"}},
      {"<a x=\"&bad;\"/>", false, {"F:Unrecognized entity: bad"}},
      // Character references that XML text cannot hold.
      {"<a>&#0;</a>", false, {"S:a", "F:Invalid character reference: #0"}},
      {"<a>&#x0;</a>", false, {"S:a", "F:Invalid character reference: #x0"}},
      {"<a>&#xD800;</a>", false, {"S:a", "F:Invalid character reference: #xD800"}},
      {"<a>&#x110000;</a>", false, {"S:a", "F:Invalid character reference: #x110000"}},
      {"<a>&#99999999999999999999;</a>", false,
       {"S:a", "F:Invalid character reference: #99999999999999999999"}},
      {"<a>&#12a;</a>", false, {"S:a", "F:Invalid character reference: #12a"}},
      {"<a>&#x;</a>", false, {"S:a", "F:Invalid character reference: #x"}},
      {"<a>&#;</a>", false, {"S:a", "F:Unrecognized entity: #"}},
  };
  for (const Case& c : cases) run(c, true);
}

TEST(SimpleXMLParser, WithoutAHandlerOnlyTheResultTells) {
  struct Silent {
    const char* document;
    bool ok;
  } cases[] = {{"<a x=\"1\"><b/></a>", true}, {"<a></b>", false}, {"<a x='1'/>", false},
               {"<a>&nbsp;</a>", true}};  // text is not decoded without a handler
  for (const Silent& c : cases) {
    std::string buffer = c.document;
    SimpleXMLParser parser(nullptr);
    EXPECT_EQ(parser.parse(buffer.data()), c.ok) << c.document;
  }
}

TEST(SimpleXMLParser, AParserCanBeUsedAgainAfterAnError) {
  testing::RecordingHandler handler;
  SimpleXMLParser parser(&handler);
  std::string bad = "<a><b>";
  EXPECT_FALSE(parser.parse(bad.data()));
  handler.events.clear();
  std::string good = "<c></c>";
  EXPECT_TRUE(parser.parse(good.data()));
  EXPECT_EQ(handler.events, (Events{"S:c", "E:c"}));
}

TEST(SimpleXMLParser, ErrorsTellTheirLine) {
  struct Where {
    const char* document;
    uint32_t line;
  } cases[] = {
      {"<a>\n</a>\n", 0},
      {"<a>\n  <b x=1/>\n</a>", 2},
      {"<a>\n\n  text &nbsp;\n</a>", 1},  // the text runs from the end of the line of <a>
      {"<a>\n<b>\n</c>", 3},
      {"<a>\n<b>\n", 3},  // the end of the document
  };
  for (const Where& c : cases) {
    std::string buffer = c.document;
    testing::RecordingHandler handler;
    SimpleXMLParser parser(&handler);
    EXPECT_EQ(parser.parse(buffer.data()), c.line == 0) << c.document;
    EXPECT_EQ(parser.errorLine(), c.line) << c.document;
  }
}

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(SimpleXMLParser, NestingIsCapped) {
  const int depth = SimpleXMLParser::kMaxDepth;
  std::string fits = Repeated("<a>", depth) + Repeated("</a>", depth);
  testing::RecordingHandler handler;
  SimpleXMLParser parser(&handler);
  EXPECT_TRUE(parser.parse(fits.data()));
  EXPECT_EQ(handler.events.size(), 2u * depth);

  std::string deeper = Repeated("<a>", depth) + "\n<b>" + Repeated("</a>", depth);
  handler.events.clear();
  EXPECT_FALSE(parser.parse(deeper.data()));
  ASSERT_EQ(handler.events.size(), static_cast<size_t>(depth) + 2);  // and the text "\n"
  EXPECT_EQ(handler.events.back(), "F:Elements nested deeper than 256 levels: b");
  EXPECT_EQ(parser.errorLine(), 2u);
}

// Documents made to cost the parser: a million levels, 3 MB of unclosed tags, 3 MB of
// references in one text. Each is read in one pass (the first two refused at the depth
// cap): the bytes the parser's string and memory routines read stay within a small
// multiple of the document, where a parser that rescans or shifts the rest of the text per
// tag or reference reads it hundreds of thousands of times over.
TEST(SimpleXMLParser, HostileDocumentsCostOnePass) {
  // A reference costs its own scans and the comparisons of its name: some 20 bytes read
  // for its 5.
  constexpr size_t kReadsPerByte = 10;
  struct Hostile {
    const char* what;
    std::string document;
    bool ok;
    const char* last_event;
  } cases[] = {
      {"a million levels", Repeated("<a>", 1000000) + Repeated("</a>", 1000000), false,
       "F:Elements nested deeper than 256 levels: a"},
      {"3 MB of unclosed tags", Repeated("<ab x=\"1\">", 300000), false,
       "F:Elements nested deeper than 256 levels: ab"},
      {"3 MB of references", "<a>" + Repeated("&amp;", 600000) + "</a>", true, "E:a"},
  };
  for (Hostile& c : cases) {
    testing::RecordingHandler handler;
    SimpleXMLParser parser(&handler);
    const size_t size = c.document.size();
    bytescan::Start();
    const bool ok = parser.parse(c.document.data());
    const size_t scanned = bytescan::Stop();
    std::printf("%s: %zu bytes read for %zu\n", c.what, scanned, size);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_GT(scanned, 0u) << c.what << ": the routines are not counted (linked unwrapped?)";
    EXPECT_LE(scanned, kReadsPerByte * size)
        << c.what << ": " << scanned << " bytes read for " << size;
    ASSERT_FALSE(handler.events.empty());
    EXPECT_EQ(handler.events.back(), c.last_event) << c.what;
  }
}

TEST(SimpleXMLParser, DecodeEntitiesInPlace) {
  struct Decode {
    const char* text;
    bool ok;
    const char* result;
  } cases[] = {
      {"a&lt;b", true, "a<b"},      {"&amp;&amp;", true, "&&"},
      {"no refs", true, "no refs"}, {"&", true, "&"},
      {"& ;", false, nullptr},      {"x&lt;&gt;y&#65;z & w", true, "x<>yAz & w"},
  };
  for (const Decode& c : cases) {
    std::string buffer = c.text;
    testing::RecordingHandler handler;
    EXPECT_EQ(SimpleXMLParser::decodeEntities(&handler, buffer.data()), c.ok) << c.text;
    if (c.result) EXPECT_STREQ(buffer.c_str(), c.result);
    EXPECT_EQ(handler.events.empty(), c.ok);
  }
}

}  // namespace
}  // namespace gnxhost
