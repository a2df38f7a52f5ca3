// The DOM parser: the tree it builds, and well-formedness judged as xmllint judges it.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "qpl/dom.h"
#include "qtest/child_process.h"

namespace {

using QPL::String;

// Null becomes a visible marker text, because building a u16string from a null pointer is
// undefined, and the marker keeps null distinct from an empty string.
std::u16string U(const char16_t* text) { return text ? std::u16string(text) : std::u16string(u"<null>"); }
const QPL::DOMElement* Child(const QPL::DOMElement* e, unsigned i) {
  return static_cast<const QPL::DOMElement*>(e->getChildren()->item(i));
}

TEST(QplDom, TreeTextsAndAttributes) {
  QPL::DOMParser parser("<a p='1' p2=\"2\">x<b>y</b>z<c>\u00e9</c>\n</a>");
  ASSERT_TRUE(parser.parse()) << parser.getErrorMessage();
  const QPL::DOMElement* a = parser.getDocument();
  EXPECT_EQ(U(a->getTagName()), u"a");
  // The own pieces join in document order: "x" before b, "z" between b and c, "\n" after c. The
  // text inside b and c is not included.
  EXPECT_EQ(U(a->getElementText()), u"xz\n") << "an element's text is its own character data";
  const QPL::DOMElement* b = Child(a, 0);
  EXPECT_EQ(U(b->getElementText()), u"y");
  EXPECT_EQ(b->getParent(), a);
  EXPECT_EQ(U(Child(a, 1)->getElementText()), u"\u00e9") << "names and data are UTF-8";
  EXPECT_EQ(U(a->getAttribute("p2")), u"2");
  EXPECT_EQ(a->getAttribute("P"), nullptr);
  EXPECT_EQ(a->getAttribute(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(a->getChildren()->item(2), nullptr);
  QPL::DOMElement built("e");
  built.setAttribute("p", "first");
  built.setAttribute("p", "second");  // not replaced: lookups find the first
  built.setAttribute("q", nullptr);
  EXPECT_EQ(U(built.getAttribute("p")), u"first");
  // With both p entries kept, a length of 2 means that the null value of q added no entry.
  EXPECT_EQ(built.getAttributes()->getLength(), 2u);

  QPL::DOMParser empty_text("<a><b>v</b></a>");
  ASSERT_TRUE(empty_text.parse());
  EXPECT_EQ(U(empty_text.getDocument()->getElementText()), u"") << "empty, not null";
}

TEST(QplDom, TagListsAreDirectChildrenAndFollowAddedChildren) {
  QPL::DOMParser parser("<a><b/><c><b/></c><b/></a>");
  ASSERT_TRUE(parser.parse());
  auto* a = const_cast<QPL::DOMElement*>(parser.getDocument());
  // Three b elements exist, but the one inside c is not a direct child of a, hence 2.
  EXPECT_EQ(a->getElementsByTagName("b")->getLength(), 2u);
  // Equal pointers mean repeated lookups of a name share one list object, so that list has to take
  // in the child added next.
  EXPECT_EQ(a->getElementsByTagName("b"), a->getElementsByTagName("b"));
  a->addChild(new QPL::DOMElement("b"));
  EXPECT_EQ(a->getElementsByTagName("b")->getLength(), 3u) << "a new child is found";
  EXPECT_EQ(a->getElementsByTagName(static_cast<const char*>(nullptr)), nullptr);
}

TEST(QplDom, DumpForm) {
  QPL::DOMElement a("a");
  a.setAttribute("x", "1");
  a.addChild(new QPL::DOMElement("b"));
  String out;
  a.dump(out);
  // A space follows the tag name and each attribute, children are indented by a tab, an empty
  // element still gets a separate closing tag, and no newline ends the dump.
  EXPECT_EQ(std::u16string(out.getData(), out.length()), u"<a x=\"1\" >\n\t<b >\n\t</b>\n</a>");
}

TEST(QplDom, WellFormednessAgreesWithXmllint) {
  struct Case {
    const char* document;
    bool well_formed;
  } cases[] = {
      {"<a/>", true},
      {"<?xml version=\"1.0\"?>\n<a><b c='d'>e &amp; f</b></a>", true},
      {"<a>mixed <b>content</b> text</a>", true},
      {"<a>", false},
      {"<a></b>", false},
      {"<a><b></a></b>", false},
      {"<a x='1' x='2'/>", false},
      {"<a>&undefined;</a>", false},
      {"", false},
      {"<a/><b/>", false},
      {"text only", false},
      {"<a>\n\n  <b attr=noquotes/></a>", false},
  };
  // This must come before the loop: with xmllint missing, the shell line below would print "no",
  // which looks like a verdict on the malformed documents.
  auto found = qtest::RunProgram({"sh", "-c", "command -v xmllint"}, "");
  ASSERT_TRUE(found.has_value() && !found->empty()) << "xmllint is missing (libxml2-utils)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    QPL::DOMParser parser(c.document);
    bool ours = parser.parse();
    EXPECT_EQ(ours, c.well_formed);
    // The document goes in through standard input, and the exit status comes back as the word yes
    // or no.
    auto xmllint = qtest::RunProgram({"sh", "-c", "xmllint --noout - >/dev/null 2>&1 && echo yes || echo no"},
                                     c.document);
    ASSERT_TRUE(xmllint.has_value()) << "xmllint could not be run (libxml2-utils)";
    EXPECT_EQ(*xmllint, ours ? "yes\n" : "no\n");
    if (!ours) {
      ASSERT_NE(parser.getErrorMessage(), nullptr);
      std::string message = parser.getErrorMessage();
      // An empty message fails the searches for a colon first, so back() is never called on an
      // empty string. The cast matters because isdigit is undefined for negative char values.
      bool shaped = message == "incomplete xml" ||
                    (message.find(':') != std::string::npos && message.find(": ") != std::string::npos &&
                     message.back() == '\n' && std::isdigit(static_cast<unsigned char>(message[0])));
      EXPECT_TRUE(shaped) << message;
    }
  }
}

}  // namespace
