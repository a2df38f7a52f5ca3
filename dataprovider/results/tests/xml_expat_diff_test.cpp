// The XML reader against expat over agent definitions within the subset both read the
// same way: the same start, end and character callbacks with the same decoded entities.
// Where the reader departs from XML (its quirks) the difference is asserted apart.
#include <expat.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gnxhost_runtime/xml_parser.h"

namespace gnxhost {
namespace {

using Events = std::vector<std::string>;

// Appends an event; consecutive texts merge (both parsers may split text).
void record(Events& events, const std::string& event) {
  if (!events.empty() && event.rfind("C:", 0) == 0 && events.back().rfind("C:", 0) == 0)
    events.back() += event.substr(2);
  else
    events.push_back(event);
}

std::string startEvent(const std::string& name, const std::map<std::string, std::string>& attributes) {
  std::string event = "S:" + name;
  for (const auto& [k, v] : attributes) event += " " + k + "=[" + v + "]";
  return event;
}

// The reader's events; text outside every element is left out, as expat reports none.
class Recorder : public XMLHandler {
 public:
  void startElement(const char* name, const StringHashtable& attributes) override {
    std::map<std::string, std::string> sorted;
    for (StringHashtableIterator it = attributes.elements(); it.hasMoreElements();) {
      it.setToNext();
      sorted[it.getKey()] = static_cast<const char*>(it.getValue());
    }
    record(events, startEvent(name, sorted));
    ++depth_;
  }
  void endElement(const char* name) override {
    record(events, std::string("E:") + name);
    --depth_;
  }
  void characters(const char* text) override {
    if (depth_ > 0) record(events, std::string("C:") + text);
  }
  void fatalError(const char* message) override { record(events, std::string("F:") + message); }
  Events events;

 private:
  int depth_ = 0;
};

Events readerEvents(std::string document) {
  Recorder recorder;
  SimpleXMLParser parser(&recorder);
  EXPECT_TRUE(parser.parse(document.data())) << (recorder.events.empty() ? "" : recorder.events.back());
  return recorder.events;
}

Events expatEvents(const std::string& document) {
  Events events;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &events);
  XML_SetElementHandler(
      parser,
      [](void* user, const XML_Char* name, const XML_Char** attributes) {
        std::map<std::string, std::string> sorted;
        for (int i = 0; attributes[i]; i += 2) sorted[attributes[i]] = attributes[i + 1];
        record(*static_cast<Events*>(user), startEvent(name, sorted));
      },
      [](void* user, const XML_Char* name) { record(*static_cast<Events*>(user), std::string("E:") + name); });
  XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* text, int length) {
    record(*static_cast<Events*>(user), "C:" + std::string(text, static_cast<size_t>(length)));
  });
  EXPECT_EQ(XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1), XML_STATUS_OK)
      << XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return events;
}

std::string fixture(const char* name) {
  std::ifstream in(std::string(GNX_TEST_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(XMLAgainstExpat, AgentDefinitionsWithinTheSubset) {
  const std::string documents[] = {
      fixture("sample_agent.xml"),
      "<agent><group name=\"a&lt;b&gt;c\" v=\"&#65;&#x42;&#233;&#x1F600;\">text &amp; more<!-- x -->"
      "after</group><empty/><e a=\"1\" b=\"&quot;q&apos;\"/></agent>",
      "<?xml version=\"1.0\"?><a>\n\t<b>line\nbreak</b>\n</a>",
      "<a><b><c><d>deep</d></c></b>x<b/></a>",
      "<a x=\"\">&#x9;&#10;&#32;</a>",
  };
  for (const std::string& document : documents) EXPECT_EQ(readerEvents(document), expatEvents(document)) << document;
}

TEST(XMLAgainstExpat, QuirksDifferFromXml) {
  struct Quirk {
    const char* document;
    Events reader;  // what the reader gives (expat reads the document differently or not at all)
    bool expat_accepts;
  } quirks[] = {
      // Tab before the attribute: expat reads attribute x, the reader a name with the tab.
      {"<a\tx=\"1\"></a\tx=\"1\">", {"S:a\tx=\"1\"", "E:a\tx=\"1\""}, false},
      {"<a \tx=\"1\"/>", {"S:a \tx=[1]", "E:a"}, true},
      // Blanks before '=' belong to the reader's attribute name.
      {"<a x =\"1\"/>", {"S:a x =[1]", "E:a"}, true},
      // A document type declaration is read as a tag.
      {"<!DOCTYPE x=\"1\"><a/></!DOCTYPE>", {"S:!DOCTYPE x=[1]", "S:a", "E:a", "E:!DOCTYPE"}, false},
  };
  for (const Quirk& q : quirks) {
    EXPECT_EQ(readerEvents(q.document), q.reader) << q.document;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    std::string document = q.document;
    bool accepted = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    EXPECT_EQ(accepted, q.expat_accepts) << q.document;
    if (accepted) EXPECT_NE(expatEvents(document), q.reader) << q.document;
  }

  // Text outside the root element reaches the reader's characters callback; expat has none.
  struct AllText : XMLHandler {
    void characters(const char* text) override { texts.push_back(text); }
    std::vector<std::string> texts;
  } all;
  std::string document = "<?xml version=\"1.0\"?>\n<a/>";
  SimpleXMLParser(&all).parse(document.data());
  EXPECT_EQ(all.texts, std::vector<std::string>{"\n"});
}

}  // namespace
}  // namespace gnxhost
