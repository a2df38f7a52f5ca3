// XML1_* over expat: documents fed whole and in fragments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qfn/xml1.h"

namespace {

// Drives the XML1_ calls with small documents and compares what the handlers report, written out
// as one string of events, with the string expected. Start, End and Text get a Collected through
// the parser's user data and append to it, so the order of events is checked along with their
// content. Parse is the shared driver for fragmented input; the tests that need other handlers or
// a parse buffer set up a parser of their own and free it at the end.
struct Collected {
  std::string events;
};

// The attributes come as one array, name and value in turn, closed by a null pointer, hence the
// step of two.
void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* c = static_cast<Collected*>(data);
  c->events += "<" + std::string(name);
  for (int i = 0; attributes[i]; i += 2)
    c->events += " " + std::string(attributes[i]) + "=" + attributes[i + 1];
  c->events += ">";
}
void End(void* data, const XML_Char* name) {
  static_cast<Collected*>(data)->events += "</" + std::string(name) + ">";
}
// The text has no terminating NUL, so length must be used. One run of text may come in several
// calls, and appending joins them again.
void Text(void* data, const XML_Char* text, int length) {
  static_cast<Collected*>(data)->events += std::string(text, length);
}

// With keep given, the parser passes to the caller, who reads its error state and frees it;
// otherwise it is freed here. Its user data is a local of this call, so a kept parser may be
// queried but not fed again.
std::string Parse(const std::string& document, size_t piece, bool* ok,
                  XML1_Parser* keep = nullptr) {
  XML1_Parser parser = XML1_ParserCreate(nullptr);
  Collected collected;
  XML1_SetUserData(parser, &collected);
  XML1_SetElementHandler(parser, Start, End);
  XML1_SetCharacterDataHandler(parser, Text);
  *ok = true;
  // Stops at the first failure, which leaves the parser's error code and position as that failure
  // set them.
  for (size_t at = 0; at < document.size() && *ok; at += piece) {
    size_t n = std::min(piece, document.size() - at);
    *ok = XML1_Parse(parser, document.data() + at, static_cast<int>(n), 0) == XML_STATUS_OK;
  }
  // An empty final call ends the document; until then the parser takes missing end tags for input
  // still to come.
  if (*ok) *ok = XML1_Parse(parser, nullptr, 0, 1) == XML_STATUS_OK;
  if (keep)
    *keep = parser;
  else
    XML1_ParserFree(parser);
  return collected.events;
}

TEST(QfnXml1, SameEventsWholeOrByteByByte) {
  const std::string document = "<gateway name=\"g1\"><zone>a&amp;b</zone><bind/></gateway>";
  // Pieces of 7 bytes cut inside markup and also inside the reference: the fourth piece is
  // "one>a&a", the fifth starts with "mp;".
  for (size_t piece : {document.size(), size_t{1}, size_t{7}}) {
    bool ok = false;
    EXPECT_EQ(Parse(document, piece, &ok),
              "<gateway name=g1><zone>a&b</zone><bind></bind></gateway>")
        << piece;
    EXPECT_TRUE(ok);
  }
}

TEST(QfnXml1, ErrorsGiveCodeTextAndPosition) {
  bool ok = true;
  XML1_Parser parser = nullptr;
  Parse("<a>\n  <b></a>", 3, &ok, &parser);
  EXPECT_FALSE(ok);
  EXPECT_EQ(XML1_GetErrorCode(parser), XML_ERROR_TAG_MISMATCH);
  EXPECT_STREQ(XML1_ErrorString(XML1_GetErrorCode(parser)), "mismatched tag");
  // Lines count from 1 and columns from 0. The second line starts at byte 4, so byte 11 is column
  // 7, although the input came in pieces of 3.
  EXPECT_EQ(XML1_GetCurrentLineNumber(parser), 2u);
  EXPECT_EQ(XML1_GetCurrentColumnNumber(parser), 7u);
  EXPECT_EQ(XML1_GetCurrentByteIndex(parser), 11);  // the "a" of "</a>"
  XML1_ParserFree(parser);
}

// A handler ends the parse at its event: nothing after it is reported.
TEST(QfnXml1, AHandlerStopsTheParse) {
  // A handler receives only the user data, so the parser it must stop travels in there too.
  struct Stopper {
    XML1_Parser parser;
    int starts = 0;
  };
  XML1_Parser parser = XML1_ParserCreate(nullptr);
  Stopper stopper{parser};
  XML1_SetUserData(parser, &stopper);
  XML1_SetElementHandler(
      parser,
      [](void* data, const XML_Char*, const XML_Char**) {
        auto* s = static_cast<Stopper*>(data);
        // XML_FALSE makes the stop final rather than resumable, which is why the error is
        // XML_ERROR_ABORTED and not a suspended parse.
        if (++s->starts == 2) XML1_StopParser(s->parser, XML_FALSE);
      },
      nullptr);
  const std::string document = "<a><b/><c/><d/></a>";
  EXPECT_EQ(XML1_Parse(parser, document.data(), static_cast<int>(document.size()), 1),
            XML_STATUS_ERROR);
  EXPECT_EQ(XML1_GetErrorCode(parser), XML_ERROR_ABORTED);
  EXPECT_EQ(stopper.starts, 2);
  XML1_ParserFree(parser);
}

TEST(QfnXml1, NamespacesAndParseBuffer) {
  // Names come as namespace URI, separator, local name, here "urn:q\rx". With triplets off the
  // prefix "g" is left out.
  XML1_Parser parser = XML1_ParserCreateNS(nullptr, '\r');
  XML1_SetReturnNSTriplet(parser, 0);
  Collected collected;
  XML1_SetUserData(parser, &collected);
  XML1_SetElementHandler(parser, Start, End);
  const char document[] = "<g:x xmlns:g=\"urn:q\"/>";
  // The buffer belongs to the parser. Both sizes leave out the literal's NUL, which would
  // otherwise be parsed as content.
  void* buffer = XML1_GetBuffer(parser, sizeof document - 1);
  ASSERT_NE(buffer, nullptr);
  std::memcpy(buffer, document, sizeof document - 1);
  ASSERT_EQ(XML1_ParseBuffer(parser, sizeof document - 1, 1), XML_STATUS_OK);
  EXPECT_EQ(collected.events, "<urn:q\rx></urn:q\rx>");
  XML1_ParserFree(parser);
}

// Comments, processing instructions and the default handler; an entity declared in the
// document's DTD reaches the default handler unexpanded.
TEST(QfnXml1, CommentInstructionAndDefaultHandlers) {
  XML1_Parser parser = XML1_ParserCreate(nullptr);
  Collected collected;
  XML1_SetUserData(parser, &collected);
  XML1_SetCommentHandler(parser, [](void* data, const XML_Char* text) {
    static_cast<Collected*>(data)->events += "[comment " + std::string(text) + "]";
  });
  XML1_SetProcessingInstructionHandler(
      parser, [](void* data, const XML_Char* target, const XML_Char* text) {
        static_cast<Collected*>(data)->events += "[pi " + std::string(target) + " " + text + "]";
      });
  // This handler receives whatever no other handler takes, the DOCTYPE's markup included, so only
  // the piece with the reference is recorded. Setting it also keeps the parser from expanding
  // internal entities; otherwise "expanded" would arrive instead of "&big;".
  XML1_SetDefaultHandler(parser, [](void* data, const XML_Char* text, int length) {
    std::string piece(text, static_cast<size_t>(length));
    if (piece.find("&big;") != std::string::npos)
      static_cast<Collected*>(data)->events += "[default " + piece + "]";
  });
  XML1_SetElementHandler(parser, Start, End);
  const std::string document =
      "<!DOCTYPE r [<!ENTITY big \"expanded\">]><r><!-- note --><?run now?>&big;</r>";
  ASSERT_EQ(XML1_Parse(parser, document.data(), static_cast<int>(document.size()), 1),
            XML_STATUS_OK);
  EXPECT_EQ(collected.events, "<r>[comment  note ][pi run now][default &big;]</r>");
  XML1_ParserFree(parser);
}

}  // namespace
