// The document model: collected values, parse failures, arrays, navigation, writing back.
#include "qclcore/xml_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qclcore/text_buffer.h"
#include "qtest/trace_capture.h"

namespace {

int Parse(QOP_XML& document, const std::string& text) {
  return document.parseMessage(text.c_str(), static_cast<int>(text.size()));
}

std::string ValueOf(QOP_XML& document, const char* tag) {
  char* value = nullptr;
  uint32_t length = 0;
  if (document.getElementValue(tag, &value, &length, nullptr) != QOP_XML_OK) return "<none>";
  return std::string(value, length);
}

// Character data goes to the element made last; chunks of only white space are dropped.
TEST(QopXml, ValuesAreCollectedPerElement) {
  struct Case {
    const char* text;
    const char* a;
    const char* b;
  } cases[] = {
      {"<a> <b>x</b> </a>", "<none>", "x"},
      {"<a>x<b>y</b>z</a>", "x", "yz"},
      {"<a>\n\t<b>  lead</b></a>", "<none>", "  lead"},
      {"<a>1 &amp; 2<b/></a>", "1 & 2", "<none>"},
      {"<a><![CDATA[<x>]]><b>t</b></a>", "<x>", "t"},
  };
  for (const Case& c : cases) {
    QOP_XML document;
    ASSERT_EQ(Parse(document, c.text), QOP_XML_OK) << c.text;
    EXPECT_EQ(ValueOf(document, "a"), c.a) << c.text;
    EXPECT_EQ(ValueOf(document, "b"), c.b) << c.text;
    EXPECT_STREQ(document.getDocumentTag(), "a");
  }
}

TEST(QopXml, MalformedAndUnclosedTextsFailWithTheirReason) {
  struct Case {
    const char* text;
    const char* error;  // part of the error text
  } cases[] = {
      {"<a><b></a>", "mismatched tag"},
      {"<a><b>text", "no ending tag for tag name \"b\""},
      {"<a/><b/>", "junk after document element"},
      {"<a x='1' x='2'/>", "duplicate attribute"},
      {"", ""},
  };
  for (const Case& c : cases) {
    QOP_XML document;
    EXPECT_EQ(Parse(document, c.text), QOP_XML_PARSE_FAILED) << c.text;
    const char* error = document.getErrorText();
    EXPECT_NE(std::string(error != nullptr ? error : "").find(c.error), std::string::npos)
        << c.text << ": " << (error != nullptr ? error : "(none)");
  }
}

TEST(QopXml, ArraysWalkSameNamedSiblings) {
  QOP_XML document;
  ASSERT_EQ(Parse(document,
                  "<T><DATA><ROW><A>1</A></ROW><X/><ROW><A>2</A></ROW><ROW><A>3</A>"
                  "</ROW></DATA><DATA><ROW><A>4</A></ROW></DATA></T>"),
            QOP_XML_OK);
  int32_t count = -1;
  ASSERT_EQ(document.getArray("ROW", &count), QOP_XML_OK);
  EXPECT_EQ(count, 3);  // the first table's rows only
  std::string seen;
  for (int step = 0; step < 3; ++step) {
    ASSERT_NE(document.getCursor(), nullptr);
    seen += document.getCursor()->getFirstChild()->getValue();
    EXPECT_EQ(document.nextNode(), step < 2 ? QOP_XML_OK : QOP_XML_NOT_FOUND);
  }
  EXPECT_EQ(seen, "123");
  EXPECT_EQ(document.getCursor(), nullptr);
  EXPECT_EQ(document.getArray("NONE", &count), QOP_XML_NOT_FOUND);
  EXPECT_EQ(count, 0);

  // Immediate arrays: the children of the given element, or of the cursor.
  ASSERT_EQ(document.getElementValue("DATA", nullptr, nullptr, nullptr), QOP_XML_OK);
  EXPECT_EQ(document.getArrayImmediate("ROW", &count), QOP_XML_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(document.getArrayImmediate("A", &count, document.getRoot()), QOP_XML_NOT_FOUND);
}

// 32-bit counts: past the 16-bit entry count of the list classes.
TEST(QopXml, ArraysCountPast65535Rows) {
  std::string text = "<DATA>";
  for (int i = 0; i < 70000; ++i) text += "<ROW/>";
  text += "</DATA>";
  QOP_XML document;
  ASSERT_EQ(Parse(document, text), QOP_XML_OK);
  int32_t count = 0;
  ASSERT_EQ(document.getArray("ROW", &count), QOP_XML_OK);
  EXPECT_EQ(count, 70000);
}

TEST(QopXml, ElementValueWithAParentAndEmptyMatches) {
  QOP_XML document;
  ASSERT_EQ(Parse(document, "<r><p><v/></p><q><v>in q</v></q><v>top</v></r>"), QOP_XML_OK);
  char* value = nullptr;
  uint32_t length = 0;
  // The first match in start-tag order has no text: 5, although later ones have.
  EXPECT_EQ(document.getElementValue("v", &value, &length, nullptr), QOP_XML_NOT_FOUND);
  ASSERT_EQ(document.getElementValue("q", nullptr, nullptr, nullptr), QOP_XML_OK);
  QOP_DOMNode* q = document.getCursor();
  char* tag = nullptr;
  ASSERT_EQ(document.getElementValue("v", &value, &length, &tag, q), QOP_XML_OK);
  EXPECT_EQ(std::string(value, length), "in q");
  EXPECT_STREQ(tag, "v");
  EXPECT_EQ(document.getElementValue("v", &value, &length, nullptr, document.getRoot()),
            QOP_XML_OK);
  EXPECT_EQ(std::string(value, length), "top");
}

TEST(QopXml, AttributesAndNavigation) {
  QOP_XML document;
  ASSERT_EQ(Parse(document, "<a x='1' y='2'><b/><c z='3'/></a>"), QOP_XML_OK);
  char* name = nullptr;
  char* value = nullptr;
  EXPECT_EQ(document.getAttribute("x", &value), QOP_XML_NOT_FOUND);  // no cursor yet
  EXPECT_EQ(document.getFirstChild(), document.getRoot());
  EXPECT_EQ(document.getAttribute("y", &value), QOP_XML_OK);
  EXPECT_STREQ(value, "2");
  ASSERT_EQ(document.getAttributeList(), QOP_XML_OK);
  std::string pairs;
  while (document.getNextAttribute(&name, &value) == QOP_XML_OK) pairs += std::string(name) + value;
  EXPECT_EQ(pairs, "x1y2");
  QOP_DOMNode* b = document.getFirstChild();
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->getTagname(), "b");
  EXPECT_EQ(document.getAttributeList(), QOP_XML_NOT_FOUND);
  QOP_DOMNode* c = document.getNextChild();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->getTagname(), "c");
  EXPECT_EQ(document.getNextChild(), nullptr);
  EXPECT_EQ(document.getNodeTagname(&name), QOP_XML_NOT_FOUND);
  document.getElementValue("c", nullptr, nullptr, nullptr);
  EXPECT_EQ(document.getParent(), QOP_XML_OK);
  EXPECT_EQ(document.getParent(), QOP_XML_NO_PARENT);
  EXPECT_EQ(document.getChild(), QOP_XML_OK);
  EXPECT_STREQ(document.getCursor()->getTagname(), "b");
}

// What extractMessage writes parses back to the same tree, special characters included.
TEST(QopXml, ExtractWritesTextThatParsesBackTheSame) {
  struct Case {
    const char* source;
    const char* written;
  } cases[] = {
      {"<a x=\"1\"><b>t</b></a>", "<a x=\"1\"><b>t</b></a>"},
      {"<a>\n  <b/>\n</a>", "<a><b></b></a>"},
      {"<a q='say \"hi\"'>1 &lt; 2 &amp; 3 &gt; 0</a>",
       "<a q=\"say &quot;hi&quot;\">1 &lt; 2 &amp; 3 &gt; 0</a>"},
  };
  for (const Case& c : cases) {
    QOP_XML document;
    ASSERT_EQ(Parse(document, c.source), QOP_XML_OK) << c.source;
    char* text = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(document.extractMessage(document.getRoot(), &text, &length), QOP_XML_OK);
    EXPECT_EQ(std::string(text, length), c.written);
    QOP_XML again;
    ASSERT_EQ(Parse(again, std::string(text, length)), QOP_XML_OK);
    char* second = nullptr;
    ASSERT_EQ(again.extractMessage(again.getRoot(), &second, &length), QOP_XML_OK);
    EXPECT_STREQ(second, text);
  }
  QOP_XML document;
  char* text = nullptr;
  EXPECT_EQ(document.extractMessage(nullptr, &text, nullptr), QOP_XML_NOT_FOUND);
}

TEST(QopXml, FragmentsCopyASubtree) {
  QOP_XML document;
  ASSERT_EQ(Parse(document, "<r><s k='v'>x<t>y</t></s><u/></r>"), QOP_XML_OK);
  ASSERT_EQ(document.getElementValue("s", nullptr, nullptr, nullptr), QOP_XML_OK);
  QOP_XML* fragment = document.createFragment();
  ASSERT_NE(fragment, nullptr);
  char* text = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(fragment->extractMessage(fragment->getRoot(), &text, &length), QOP_XML_OK);
  EXPECT_EQ(std::string(text, length), "<s k=\"v\">x<t>y</t></s>");
  EXPECT_STREQ(fragment->getDocumentTag(), "s");
}

// Values of elements with secret names stay out of the trace.
TEST(QopXml, SecretValuesAreMaskedInTheTrace) {
  qtest::TraceCapture trace;
  QOP_XML document;
  ASSERT_EQ(Parse(document,
                  "<r><userid>bob</userid><password>Hunter2</password>"
                  "<PASSWD>Other9</PASSWD></r>"),
            QOP_XML_OK);
  EXPECT_TRUE(trace.Has("bob"));
  EXPECT_FALSE(trace.Has("Hunter2"));
  EXPECT_FALSE(trace.Has("Other9"));
}

TEST(QopTextBuffer, GrowsToTwiceTheNeedAndKeepsTheText) {
  QOP_TextBuffer small(16);
  EXPECT_EQ(small.capacity(), 15u);
  const char twenty[] = "abcdefghijklmnopqrst";
  ASSERT_EQ(small.append(twenty, 20), 0);
  EXPECT_EQ(small.capacity(), 69u);  // 2 * (20 + 15) bytes of storage
  EXPECT_EQ(small.length(), 20u);
  EXPECT_STREQ(small.data(), twenty);
  ASSERT_EQ(small.append("uv", 2), 0);
  EXPECT_STREQ(small.data(), "abcdefghijklmnopqrstuv");
  // Text written straight after the end counts once the writer says so.
  std::memcpy(small.data() + small.length(), "wx", 2);
  small.setPending();
  EXPECT_EQ(small.length(), 24u);
  QOP_TextBuffer standard(0);
  EXPECT_EQ(standard.capacity(), 10239u);
  EXPECT_EQ(standard.length(), 0u);
}

}  // namespace
