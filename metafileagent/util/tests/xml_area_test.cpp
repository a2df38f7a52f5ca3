#include "xdpudp/xml_area.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qtest/trace_capture.h"
#include "xdpudp/storage.h"

namespace {

using Slots = std::vector<std::pair<std::string, std::string>>;

struct Area {
  Area() : area(QAV0_InitializeXMLparsing()) {}
  ~Area() {
    if (area == nullptr) return;
    QAV0_FreeXMLattrs(area);
    XML1_ParserFree(area->parser);
    QAV0_FreeStorage(&area);
  }
  // Feeds the document in pieces of the given size; true when it parsed.
  bool Parse(const std::string& document, size_t piece = 0) {
    if (piece == 0) piece = document.size();
    for (size_t at = 0; at < document.size(); at += piece) {
      size_t n = std::min(piece, document.size() - at);
      if (XML1_Parse(area->parser, document.data() + at, static_cast<int>(n), 0) != XML_STATUS_OK)
        return false;
    }
    return XML1_Parse(area->parser, nullptr, 0, 1) == XML_STATUS_OK;
  }
  Slots Used() const {
    Slots slots;
    for (const QAV_XMLattr& slot : area->attrArray) {
      if (slot.name == nullptr || slot.name[0] == '\0') break;
      slots.emplace_back(slot.name, slot.value != nullptr ? slot.value : "(none)");
    }
    return slots;
  }
  QAV_XMLparseWorkArea* area;
};

// However the parser splits a text piece (input buffers, entities), it is placed whole.
TEST(XmlArea, DocumentsFillTheSlots) {
  struct Case {
    const char* name;
    std::string document;
    int append;
    Slots expected;
  } cases[] = {
      {"element, attribute and two children",
       "<r a=\"1\"><c>x</c><c>y</c></r>",
       0,
       {{"r:0:1", "(none)"}, {"a:0:2", "1"}, {"c:1:3", "x"}, {"c:1:4", "y"}}},
      {"leading white space skipped, white space only stores nothing",
       "<r>\n  <c>\n  text  </c><d>  \n </d></r>",
       0,
       {{"r:0:1", "(none)"}, {"c:1:2", "text  "}, {"d:1:3", "(none)"}}},
      {"text between elements is dropped",
       "<r><c/>between<d>v</d></r>",
       0,
       {{"r:0:1", "(none)"}, {"c:1:2", "(none)"}, {"d:1:3", "v"}}},
      {"pieces replace each other", "<r>ab<!-- x -->cd</r>", 0, {{"r:0:1", "cd"}}},
      {"pieces accumulate in append mode", "<r>ab<!-- x -->cd</r>", 1, {{"r:0:1", "ab cd"}}},
      {"no blank after white space", "<r>ab <!-- x -->cd</r>", 1, {{"r:0:1", "ab cd"}}},
      {"entities and instructions", "<?app run?><r>a&amp;b</r>", 0, {{"r:0:1", "a&b"}}},
      {"a piece in a CDATA section", "<r>a<![CDATA[<b>]]>c</r>", 0, {{"r:0:1", "a<b>c"}}},
      {"a long piece, then a short one",
       "<r><c>" + std::string(3000, 'x') + "</c><d>y</d></r>",
       0,
       {{"r:0:1", "(none)"}, {"c:1:2", std::string(3000, 'x')}, {"d:1:3", "y"}}},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{5}}) {
      Area area;
      ASSERT_NE(area.area, nullptr);
      EXPECT_EQ(area.area->currentIndex, -1);
      area.area->appendMode = static_cast<int16_t>(c.append);
      EXPECT_TRUE(area.Parse(c.document, piece)) << c.name;
      EXPECT_EQ(area.Used(), c.expected) << c.name << ", pieces of " << piece;
      EXPECT_EQ(area.area->depth, 0) << c.name;
      EXPECT_STREQ(area.area->CurrentElement, "") << c.name;
    }
  }
}

// Long names are kept whole in their slot; the current element is cut to its field.
// A generated document of nested elements with attributes and texts: names repeat across
// elements and attributes, some hold ':' or are prefixes of others, some values are empty or
// only white space, and there are more names than slots.
std::string GeneratedDocument(std::mt19937& random) {
  const char* const names[] = {"row", "id", "name", "x:id", "x", "used", "id2"};
  const char* const texts[] = {"", "  ", "\n disk7 ", "42", "a b", "&lt;"};
  auto pick = [&random](const auto& list) {
    return list[random() % (sizeof list / sizeof list[0])];
  };
  std::string document;
  std::function<void(int)> element = [&](int depth) {
    const std::string name = pick(names);
    document += "<" + name;
    for (int a = static_cast<int>(random() % 3); a > 0; --a)
      document += " " + std::string(pick(names)) + std::to_string(a) + "=\"" + pick(texts) + "\"";
    document += ">";
    document += pick(texts);
    if (depth < 3)
      for (int c = static_cast<int>(random() % 4); c > 0; --c) element(depth + 1);
    if (random() % 3 == 0) document += "<!-- note -->";
    document += pick(texts);
    document += "</" + name + ">";
  };
  document += "<doc>";
  for (int i = 0; i < 30; ++i) element(1);
  return document + "</doc>";
}

// The slots are the same whether values are placed through the area's bookkeeping or by
// walking every slot (as for restored slots, whose names may repeat), for many documents,
// fed whole and in small pieces, with and without append mode.
TEST(XmlArea, PlacingWithoutAWalkFillsTheSlotsAsTheWalk) {
  std::mt19937 random(56);
  int full = 0;
  for (int round = 0; round < 60; ++round) {
    const std::string document = GeneratedDocument(random);
    const int16_t append = static_cast<int16_t>(round % 2);
    const size_t piece = round % 3 == 0 ? 7 : 0;
    Area kept, walked;
    ASSERT_NE(kept.area, nullptr);
    ASSERT_NE(walked.area, nullptr);
    kept.area->appendMode = walked.area->appendMode = append;
    walked.area->namesMayRepeat = 1;
    ASSERT_TRUE(kept.Parse(document, piece)) << document;
    ASSERT_TRUE(walked.Parse(document, piece)) << document;
    ASSERT_EQ(walked.area->namesMayRepeat, 1);
    EXPECT_EQ(kept.Used(), walked.Used()) << document;
    EXPECT_STREQ(kept.area->CurrentElement, walked.area->CurrentElement);
    full += kept.Used().size() == QAV_XML_SLOTS;
  }
  EXPECT_GT(full, 0) << "no document filled every slot";
}

TEST(XmlArea, LongNamesAreBounded) {
  Area area;
  std::string name(300, 'n');
  ASSERT_TRUE(area.Parse("<" + name + ">v</" + name + ">"));
  Slots slots = area.Used();
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].first, name + ":0:1");
  EXPECT_EQ(slots[0].second, "(none)");  // the cut current element no longer names the slot
}

// Comments, instructions and other markup are traced as they come at the detail level,
// and cost no trace line below it.
TEST(XmlArea, MarkupBesideTheSlotsIsTracedAtTheDetailLevel) {
  const char* document = "<?app run?><!DOCTYPE r><r><!-- a note -->v</r>";
  for (const char* levels : {"ERROR", "ALL"}) {
    const bool detail = std::string(levels) == "ALL";
    Area area;
    qtest::TraceCapture trace(levels);
    ASSERT_TRUE(area.Parse(document));
    EXPECT_EQ(area.Used(), (Slots{{"r:0:1", "v"}}));
    EXPECT_EQ(trace.Has("XML comment < a note >"), detail) << levels;
    EXPECT_EQ(trace.Has("XML processing instruction <app> <run>"), detail) << levels;
    EXPECT_EQ(trace.Has("XML default data <"), detail) << levels;
  }
}

TEST(XmlArea, The257thNameIsNotStored) {
  Area area;
  std::string document = "<r>";
  for (int i = 0; i < 256; ++i) document += "<c>v</c>";
  document += "</r>";
  qtest::TraceCapture trace("ALL");
  ASSERT_TRUE(area.Parse(document));
  EXPECT_EQ(area.Used().size(), 256u);
  EXPECT_EQ(area.Used().back(), (std::pair<std::string, std::string>{"c:1:256", "v"}));
  EXPECT_TRUE(trace.Has("Unable to obtain empty array slot for XML name [c:1:257]"));
  // Names without a slot take no room in the text store.
  Area longer;
  std::string more = "<r>";
  for (int i = 0; i < 300; ++i) more += "<c>v</c>";
  ASSERT_TRUE(longer.Parse(more + "</r>"));
  EXPECT_EQ(longer.Used(), area.Used());
  EXPECT_EQ(longer.area->textStoreUsed, area.area->textStoreUsed);
}

TEST(XmlArea, SaveAndRestoreAroundAParserReplacement) {
  Area first;
  ASSERT_TRUE(first.Parse("<r a=\"1\"><c>x</c></r>"));
  Slots before = first.Used();
  QAV_XMLattr saved[QAV_XML_SLOTS] = {};
  ASSERT_EQ(QAV0_CopyXMLattrs(first.area, saved), 1);
  int16_t errors = first.area->XMLparseErrorCount;
  QAV0_FreeXMLattrs(first.area);
  EXPECT_TRUE(first.Used().empty());

  Area second;  // the new area and parser, as the owner makes them after an error
  second.area->XMLparseErrorCount = static_cast<int16_t>(errors + 1);
  ASSERT_EQ(QAV0_RestoreXMLattrs(second.area, saved), 1);
  EXPECT_EQ(second.Used(), before);
  for (const QAV_XMLattr& pair : saved) EXPECT_EQ(pair.name, nullptr);
  // parsing goes on into the restored slots
  ASSERT_TRUE(second.Parse("<c>y</c>"));
  EXPECT_EQ(second.Used().back(), (std::pair<std::string, std::string>{"c:0:1", "y"}));
  EXPECT_EQ(second.Used().size(), before.size() + 1);

  EXPECT_EQ(QAV0_CopyXMLattrs(nullptr, saved), 0);
  EXPECT_EQ(QAV0_RestoreXMLattrs(nullptr, saved), 0);
}

bool InStore(const QAV_XMLparseWorkArea* area, const char* text) {
  return text >= area->textStore && text < area->textStore + QAV_XML_TEXT_STORE;
}

// A document's texts go to the area's store while it has room and to storage of their own
// after; the slots hold the same either way, and the store is given back whole, so the
// same area takes the next document in the same way.
TEST(XmlArea, TextsPastTheStoreGetStorageOfTheirOwn) {
  std::string document = "<r>";
  for (int i = 0; i < 200; ++i)
    document += "<c>" + std::to_string(i) + std::string(100, 'v') + "</c>";
  document += "</r>";
  Area area;
  ASSERT_NE(area.area, nullptr);
  for (int round = 0; round < 2; ++round) {
    // The counts in the names go on from document to document.
    const int first = round * 201 + 1;
    Slots expected = {{"r:0:" + std::to_string(first), "(none)"}};
    for (int i = 0; i < 200; ++i)
      expected.emplace_back("c:1:" + std::to_string(first + i + 1),
                            std::to_string(i) + std::string(100, 'v'));
    ASSERT_TRUE(area.Parse(document, round == 0 ? 0 : 7)) << round;
    EXPECT_EQ(area.Used(), expected) << round;
    int stored = 0;
    int own = 0;
    for (const QAV_XMLattr& slot : area.area->attrArray) {
      for (const char* text : {slot.name, slot.value})
        if (text != nullptr) (InStore(area.area, text) ? stored : own)++;
    }
    EXPECT_GT(stored, 100) << round;
    EXPECT_GT(own, 100) << round;
    EXPECT_LE(area.area->textStoreUsed, QAV_XML_TEXT_STORE);
    QAV0_FreeXMLattrs(area.area);
    EXPECT_EQ(area.area->textStoreUsed, 0);
    EXPECT_TRUE(area.Used().empty());
    XML1_ParserFree(area.area->parser);
    area.area->parser = QAV0_SetXMLhandlers(area.area);
    ASSERT_NE(area.area->parser, nullptr);
  }
}

// A value replaced by the next piece gives its room in the store back; a text that a
// caller placed in a slot is its own storage and is freed with the slots.
TEST(XmlArea, ReplacedAndPlacedTextsAreReleased) {
  Area area, once;
  ASSERT_TRUE(area.Parse("<r>ab<!-- x -->cd<!-- y -->ef</r>"));
  ASSERT_TRUE(once.Parse("<r>ef</r>"));
  EXPECT_EQ(area.Used(), (Slots{{"r:0:1", "ef"}}));
  EXPECT_EQ(area.area->textStoreUsed, once.area->textStoreUsed);
  auto* placed = static_cast<char*>(QAV0_GetStorage(8));
  ASSERT_NE(placed, nullptr);
  memcpy(placed, "v:0:9", 6);
  area.area->attrArray[1].name = placed;
  area.area->attrArray[1].value = static_cast<char*>(QAV0_GetStorage(4));
  QAV0_FreeXMLattrs(area.area);  // the sanitizer's leak check sees both freed
  EXPECT_EQ(area.area->attrArray[1].name, nullptr);
  EXPECT_EQ(area.area->attrArray[1].value, nullptr);
}

}  // namespace
