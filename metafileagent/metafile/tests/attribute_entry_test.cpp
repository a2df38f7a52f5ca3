// Attribute entries: types, value areas, largest values, names, help texts and marks.
#include <cstdint>
#include <cstring>
#include <string>

#include "model_fixture.h"
#include "xdpudp/release.h"

namespace xdpudp::testing {
namespace {

// Creates attribute entries under one application, table and source and checks what each type,
// size, name and help text turns into. An attribute changes more than itself: it joins the
// source's chain, may set marks in the table and takes room in the table's help buffer, so the
// tests look at those as well. Setup builds the parents from the top down and then clears the
// messages, which leaves each test with those of its own calls.
class AttributeTest : public ModelTest {
 protected:
  // The base setup must run first, since the entries are made under its anchor. Each entry is then
  // an argument for the next: application, table, source.
  void SetUp() override {
    ModelTest::SetUp();
    application_ = Application("ORDERS");
    table_ = Table(application_);
    source_ = QAVP_InitializeSourceEntry(anchor(), table_, "BASE", nullptr, "n1", nullptr);
    ASSERT_NE(source_, nullptr);
    // Tests compare the whole message list, so anything raised while building the parents has to
    // go.
    runtime_.Clear();
  }
  ApplicationEntry* application_ = nullptr;
  TableEntry* table_ = nullptr;
  SourceEntry* source_ = nullptr;
};

// One attribute definition and the entry it gives. The last three members have defaults, so rows
// name them just where they differ or where a later one is needed.
struct TypeCase {
  const char* type;
  const char* size;
  char stored;
  // The value area without its closing byte; the loop in the test reads one position further.
  int32_t area;
  // For text types a length, for numeric types a value, which is why it needs 64 bits.
  int64_t largest;
  std::vector<ValidationMessage> messages;
  int unsignedInt = 0;
  int leftTruncate = 0;
  bool lastInfo = false;
};

TEST_F(AttributeTest, TypesGiveTheirValueAreaAndLargestValue) {
  const TypeCase cases[] = {
      {"D", "5000", 'D', 4000, 5000, {{54, "5000"}}},
      {"D", "10", 'D', 12, 10, {}},
      {"R", "10", 'R', 10, 10, {}},
      {"N", "10", 'N', 12, 10, {}},
      {"U", "100", 'U', 300, 300, {}},
      {"K", "30", 'K', 30, 30, {}},
      {"C", "99999", 'C', 4, 99999, {}},
      {"C", "100", 'C', 2, 100, {}},
      {"C", "5000000000", 'C', 4, 4294967295LL, {}, 1},
      {"A", nullptr, 'A', 4, 2147483647, {}},
      {"I", "9", 'G', 2, 32767, {}},
      {"L", "5", 'G', 4, 2147483647, {}},
      {"S", "7", 'S', 2, 1, {}},
      {"S", nullptr, 'S', 2, 1, {}},
      {"T", nullptr, 'T', 16, 0, {}},
      {"T", "40", 'T', 16, 0, {}},
      {"K", nullptr, 'K', 1, 1, {}},
      {"DL", "20", 'D', 20, 20, {}, 0, 1},
      {"CL", "20", 'C', 2, 20, {}, 0, 0},
      {"?", nullptr, '?', 4, 2147483647, {}, 0, 0, true},
      {"%", "9", '%', 4, 2147483647, {}, 0, 0, true},
      {"?64", nullptr, '.', 24, INT64_MAX, {}, 0, 0, true},
      {"#64", "77", '>', 24, 77, {}, 0, 0, true},
      {"C64", "100", '+', 24, 100, {}},
      {"&", "100", '&', 24, 100, {}},
      {"<", nullptr, '<', 24, INT64_MAX, {}},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + (c.size != nullptr ? c.size : "(no size)"));
    runtime_.Clear();
    AttributeEntry* attribute = Attribute(source_, "A1", c.type, c.size);
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->AttrType, c.stored);
    EXPECT_EQ(attribute->MaxAttrValueSize, c.area);
    EXPECT_EQ(attribute->AttrSpecSize, c.largest);
    EXPECT_EQ(attribute->UnsignedInt, c.unsignedInt);
    EXPECT_EQ(attribute->LeftTruncate, c.leftTruncate);
    // The extra block is expected for types such as "?", "%" and "#64", and must be absent for
    // C64, "&" and "<".
    EXPECT_EQ(attribute->LastAttributeInfo != nullptr, c.lastInfo);
    EXPECT_EQ(runtime_.Validations(), c.messages);
    EXPECT_EQ(attribute->TimeStampFormat, 'T');
    EXPECT_EQ(attribute->AttrXMLdepth, -1);
    // The bound is inclusive: the area holds one byte beyond MaxAttrValueSize, and that byte must
    // be zero too.
    for (int i = 0; i <= attribute->MaxAttrValueSize; ++i) ASSERT_EQ(attribute->AttrValue[i], 0);
    // Every row uses the name A1, so the entry is taken off the source again. The check after the
    // loop shows that the release also unlinks it.
    QAVP_ReleaseAttributeEntry(source_, attribute);
  }
  EXPECT_EQ(source_->pATR, nullptr);
}

// A refused line must leave no trace in the source: no entry is returned and the chain stays
// empty.
TEST_F(AttributeTest, RefusedAttributeLinesMakeNoEntry) {
  struct Refusal {
    const char* name;
    const char* type;
    const char* size;
    ValidationMessage message;
  };
  // A missing size and one that is no number both give 41, and type letters are case-sensitive
  // ("d" is unknown). The name with bytes outside ASCII is refused like a null name. Its literal
  // is split before the "e" because a hex escape takes in every hex digit that follows it.
  const Refusal refusals[] = {
      {"A1", "I", nullptr, {41, "(null)"}},
      {"A1", "D", nullptr, {41, "(null)"}},
      {"A1", "U", "x", {41, "(null)"}},
      {"A1", "X", "4", {40, "X"}},
      {"A1", "d", "4", {40, "d"}},
      {nullptr, "D", "4", {39, "(null)"}},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       "D",
       "4",
       {39, "(null)"}},
  };
  for (const Refusal& refusal : refusals) {
    runtime_.Clear();
    EXPECT_EQ(Attribute(source_, refusal.name, refusal.type, refusal.size), nullptr);
    EXPECT_EQ(runtime_.Validations(), std::vector<ValidationMessage>{refusal.message});
  }
  EXPECT_EQ(QAVP_InitializeAttrEntry(anchor(), source_, "A1", nullptr, "4", 0, 0, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(source_->pATR, nullptr);
}

TEST_F(AttributeTest, ShortAndLongTypesNeedASourceWithoutDelimiters) {
  source_->pAttrDelimiterEnd = EngineText(";");
  source_->AttrDelimiterEndSize = 1;
  EXPECT_EQ(Attribute(source_, "A1", "I", "4"), nullptr);
  EXPECT_EQ(runtime_.Validations(), (std::vector<ValidationMessage>{{48, "(null)"}}));
  AttributeEntry* display = Attribute(source_, "A2", "D", "8");
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(display->AttrDelimiterEndSize, 1);
  // Built from pointer and length, as the size is kept in a field and a terminator need not
  // follow.
  EXPECT_EQ(std::string(display->AttrDelimiterEnd, 1), ";");
  EXPECT_NE(display->AttrDelimiterEnd, source_->pAttrDelimiterEnd);  // a copy of its own
  EXPECT_EQ(display->AttrDelimiterBegin, nullptr);
}

// For ORDERS a U size is multiplied by three, for ZJgent it is not. The rounding to four still
// applies there: 10 gives 12.
TEST_F(AttributeTest, UnicodeSizeIsTripledOutsideTheEnginesOwnApplications) {
  ApplicationEntry* own = QAVP_InitializeApplicationEntry(anchor(), "ZJgent", 1, nullptr);
  TableEntry* ownTable = Table(own, "DPLOG");
  SourceEntry* ownSource =
      QAVP_InitializeSourceEntry(anchor(), ownTable, "BASE", nullptr, nullptr, nullptr);
  ASSERT_NE(ownSource, nullptr);
  EXPECT_EQ(Attribute(ownSource, "Text", "U", "100")->MaxAttrValueSize, 100);
  EXPECT_EQ(Attribute(ownSource, "Text2", "U", "10")->MaxAttrValueSize, 12);
  EXPECT_EQ(Attribute(source_, "Text", "U", "2000")->MaxAttrValueSize, 4000);
  // The limit is applied after tripling: 2000 becomes 6000, is held to 4000, and the message names
  // 6000.
  EXPECT_EQ(runtime_.Validations(), (std::vector<ValidationMessage>{{54, "6000"}}));
}

TEST_F(AttributeTest, NamesAreCleanedAndALeadingMinusHidesTheAttribute) {
  // The minus is a mark and not part of the name: it is removed and AttrAccessible becomes 0.
  AttributeEntry* hidden = Attribute(source_, "-Hidden", "D", "4");
  EXPECT_STREQ(hidden->AttrName, "Hidden");
  EXPECT_EQ(hidden->AttrAccessible, 0);
  AttributeEntry* blank = Attribute(source_, "Disk Name", "D", "4");
  EXPECT_STREQ(blank->AttrName, "Disk_Name");
  EXPECT_EQ(blank->AttrAccessible, 1);
  std::string longName(230, 'n');
  // 232 characters with a blank near the end. The cut to 200 removes the blank, and just one
  // message 28 is expected, the one for "Disk Name".
  AttributeEntry* cut = Attribute(source_, (longName + " x").c_str(), "D", "4");
  EXPECT_EQ(std::string(cut->AttrName), std::string(200, 'n'));
  EXPECT_EQ(runtime_.Validations(),
            (std::vector<ValidationMessage>{{28, "Disk_Name"}, {29, "200"}}));
  // The name matters here, not the type: "Rate" has the same type "#" but gets no AgentName.
  AttributeEntry* agent = Attribute(source_, "Agent_Name", "#");
  ASSERT_NE(agent->LastAttributeInfo, nullptr);
  EXPECT_NE(agent->LastAttributeInfo->AgentName, nullptr);
  EXPECT_EQ(agent->LastAttributeInfo->LastValue, QAVP_NO_LAST_VALUE);
  EXPECT_EQ(Attribute(source_, "Rate", "#")->LastAttributeInfo->AgentName, nullptr);
  // Chained in definition order.
  std::vector<std::string> names;
  for (AttributeEntry* a = source_->pATR; a != nullptr; a = a->pNext) names.push_back(a->AttrName);
  EXPECT_EQ(names, (std::vector<std::string>{"Hidden", "Disk_Name", std::string(200, 'n'),
                                             "Agent_Name", "Rate"}));
}

// The marks belong to the table and are checked after each new attribute: "?64" sets neither, Z
// sets the last mark, "#" sets the rate mark.
TEST_F(AttributeTest, RateAndLastTypesMarkTheTable) {
  Attribute(source_, "Q", "?64");
  EXPECT_EQ(table_->TableIncludeRateType, 0);
  EXPECT_EQ(table_->TableIncludeLastType, 0);
  Attribute(source_, "Last", "Z", "8");
  EXPECT_EQ(table_->TableIncludeLastType, 1);
  Attribute(source_, "Delta", "#");
  EXPECT_EQ(table_->TableIncludeRateType, 1);
}

TEST_F(AttributeTest, HelpTextsGoIntoTheTablesHelpBufferAndAreCutToFit) {
  AttributeEntry* first = Attribute(source_, "A", "D", "4", "Free; used");
  // The semicolon is replaced by a period, so the stored help differs from the text given.
  EXPECT_STREQ(first->AttrHelpText, "Free. used");
  EXPECT_GT(first->AttrHelpText, table_->pTableGroupHelp);
  EXPECT_LT(first->AttrHelpText, table_->pHelpEnd);
  std::string longHelp(300, 'h');
  AttributeEntry* second = Attribute(source_, "B", "D", "4", longHelp.c_str());
  EXPECT_EQ(strlen(second->AttrHelpText), 245u);
  // Fill the buffer: every later text is cut to what is left, never written past its end.
  for (int i = 0; i < 200; ++i) {
    AttributeEntry* attribute =
        Attribute(source_, ("H" + std::to_string(i)).c_str(), "D", "4", longHelp.c_str());
    ASSERT_NE(attribute, nullptr);
    if (attribute->AttrHelpText != nullptr) {
      // The terminator may stand on the last byte of the buffer at the latest.
      ASSERT_LE(attribute->AttrHelpText + strlen(attribute->AttrHelpText), table_->pHelpEnd - 1);
    }
  }
  // Equality is allowed: a full buffer has its next position exactly at the end.
  EXPECT_LE(table_->pHelpNext, table_->pHelpEnd);
  // With no room left the attribute is still created, but its help is null and not an empty text.
  EXPECT_EQ(Attribute(source_, "Z", "D", "4", "late")->AttrHelpText, nullptr);
}

TEST(NumericTests, TypesAndValues) {
  // Holds both the letters of a definition (I, L) and the stored forms (G, the period, "+", ">"),
  // so the test can be asked about either.
  for (char type : std::string("#%&+-.<>?ACGILS"))
    EXPECT_EQ(QAVP_IsNumericAttributeType(type), 1) << type;
  for (char type : std::string("DUNRZTKX")) EXPECT_EQ(QAVP_IsNumericAttributeType(type), 0) << type;
  EXPECT_EQ(QAVP_IsNumericAttributeType('\0'), 0);
  // Digits alone count: leading zeros pass, while a sign, a decimal point, a blank or an empty
  // text gives 0.
  EXPECT_EQ(QAVP_IsNumericAttributeValue("0042"), 1);
  for (const char* text : {"42.5", "-1", "", " 1"})
    EXPECT_EQ(QAVP_IsNumericAttributeValue(text), 0) << text;
  EXPECT_EQ(QAVP_IsNumericAttributeValue(nullptr), 0);
}

}  // namespace
}  // namespace xdpudp::testing
