// The in-place XML reader: callbacks, entity references, its error texts and its quirks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnxhost/xml_parser.h"
#include "recording_handler.h"

namespace gnxhost {
namespace {

using Events = std::vector<std::string>;

struct Case {
  const char* document;
  bool ok;
  Events events;
};

void run(const Case& c, bool fragmented_copy = false) {
  std::string buffer = c.document;
  testing::RecordingHandler handler;
  SimpleXMLParser parser(&handler);
  EXPECT_EQ(parser.parse(buffer.data()), c.ok) << c.document;
  EXPECT_EQ(handler.events, c.events) << c.document;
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
  for (const Case& c : cases) run(c);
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
  for (const Case& c : cases) run(c);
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
  for (const Case& c : cases) run(c);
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

TEST(SimpleXMLParser, DecodeEntitiesInPlace) {
  struct Decode {
    const char* text;
    bool ok;
    const char* result;
  } cases[] = {
      {"a&lt;b", true, "a<b"},
      {"&amp;&amp;", true, "&&"},
      {"no refs", true, "no refs"},
      {"&", true, "&"},
      {"& ;", false, nullptr},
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
