// Values of attributes from the texts the cut gives them, by type; XML slots; rates,
// deltas and percent changes on the test clock.
#include "xdpudp/attribute_values.h"

#include <ctime>

#include "row_fixture.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/xml_area.h"

namespace xdpudp::testing {
namespace {

// Each case gets an attribute of its own: Load creates it, sends the text through
// QAVP_LoadAttrBucket, reads the value back and releases the entry, so nothing carries over to the
// next case. What does carry over within a test is source_, whose separators, type and skip
// setting the tests change between calls.
class AttributeValueTest : public RowValueTest {
 protected:
  // The value an attribute (type, size) keeps from text; *skip gets the row's drop flag.
  std::string Load(const char* type, const char* size, const std::string& text,
                   int32_t* skip = nullptr, int16_t scale = 0) {
    AttributeEntry* a = Attribute(("V" + std::to_string(count_++)).c_str(), type, size);
    if (a == nullptr) return "(no attribute)";
    a->AttrScale = scale;
    // Starts at 0 for each call, so a flag raised by one text can't show up in the result of the
    // next.
    int32_t drop = 0;
    QAVP_LoadAttrBucket(anchor(), source_, a, text.data(), static_cast<int32_t>(text.size()),
                        &drop);
    if (skip != nullptr) *skip = drop;
    // Read before the release, since the entry is not to be used after it.
    std::string value = Value(a);
    QAVP_ReleaseAttributeEntry(source_, a);
    return value;
  }
  int count_ = 0;
};

TEST_F(AttributeValueTest, ValuesByType) {
  struct Case {
    const char* type;
    const char* size;
    std::string text;
    std::string expect;
  };
  // The expected texts pin the limits of each type. For "D" of size 8, "abcdefg" plus a two-byte
  // character is 9 bytes; byte 8 is a continuation byte, so the cut moves back to 7. A size on "G"
  // bounds the number both ways (250 gives 100, -250 gives -100), "S" yields only 0 or 1, "T" is
  // filled with zeros to 16 digits, and "&" stops at the largest 64-bit value.
  const Case cases[] = {
      {"N", "20", "Total: -1,234.50 kg", "-1,234.50"},
      {"N", "20", "--5", "-5"},
      {"N", "20", "x..7.5.1", ".7"},  // the second "." ends it
      {"N", "20", "12,34", "12"},     // a "," among the last three positions ends the number
      {"D", "8", "abcdefghij", "abcdefgh"},
      {"D", "8", "abcdefg\xC3\xA4", "abcdefg"},  // never half a character
      {"G", nullptr, "-5", "-5"},
      {"C", nullptr, "-5", "0"},
      {"C", nullptr, "99999999999", "0"},  // saturated: not the counter's value
      {"C", nullptr, "2147483647", "2147483647"},
      {"G", "100", "250", "100"},
      {"G", "100", "-250", "-100"},
      {"G", "100", "65536", "100"},  // the whole number is held, not its low 16 bits
      {"S", nullptr, "7", "1"},
      {"S", nullptr, "-3", "0"},
      {"T", nullptr, "2024", "2024000000000000"},
      {"T", nullptr, "12:00", "0000000000000000"},
      {"T", nullptr, " 2024", "0000000000000000"},
      {"G", nullptr, "   ", "0"},
      {"G", nullptr, "$12", "12"},
      {"G", nullptr, "abc", "0"},
      {"G", nullptr, "1,234,567", "1234567"},
      {"&", nullptr, "-9000000000", "-9000000000"},
      {"&", nullptr, "99999999999999999999", "9223372036854775807"},
      {"K", nullptr, "x", "(empty)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Load(c.type, c.size, c.text), c.expect) << c.type << " " << c.text;
}

TEST_F(AttributeValueTest, SeparatorsScaleQuotesAndSkipping) {
  source_->pThousandsSep = Literal(".");
  source_->pDecimalSep = Literal(",");
  // With "." grouping and "," as the decimal sign the text reads 1234.5; scale 2 multiplies by
  // 100, giving 123450.
  EXPECT_EQ(Load("G", nullptr, "1.234,5", nullptr, 2), "123450");
  // Both separators are released before the next load, which expects "." to be the decimal sign
  // again: .5 at scale 1 is 5.
  QAV0_FreeStorage(&source_->pThousandsSep);
  QAV0_FreeStorage(&source_->pDecimalSep);
  EXPECT_EQ(Load("G", nullptr, ".5", nullptr, 1), "5");

  // The source type stays set for the rest of the test, so the skipping cases below run on a
  // script source too.
  source_->SourceType = QAVP_SOURCE_SCRIPT;
  EXPECT_EQ(Load("G", nullptr, "\"42\""), "42");
  EXPECT_EQ(Load("G", nullptr, "'7'"), "7");

  source_->SkipNonNumeric = 1;
  int32_t skip = 0;
  // A text that is not wholly a number leaves the attribute empty and raises the flag, where
  // without SkipNonNumeric "$12" still loads as 12.
  EXPECT_EQ(Load("G", nullptr, "12x", &skip), "(empty)");
  EXPECT_EQ(skip, 1);
  EXPECT_EQ(Load("G", nullptr, "12", &skip), "12");
  EXPECT_EQ(skip, 0);
}

TEST_F(AttributeValueTest, EmptyTextLeavesTheAttribute) {
  AttributeEntry* a = Attribute("Kept", "D", "8");
  SetText(a, "old");
  // A length of 0 must not clear the value already held; the drop flag pointer may be null here.
  QAVP_LoadAttrBucket(anchor(), source_, a, "", 0, nullptr);
  EXPECT_EQ(Value(a), "old");
}

TEST_F(AttributeValueTest, XmlSlots) {
  source_->XMLparseWorkArea = QAV0_InitializeXMLparsing();
  ASSERT_NE(source_->XMLparseWorkArea, nullptr);
  QAV_XMLparseWorkArea* area = source_->XMLparseWorkArea;
  // Names have to be writable storage, because taking a slot overwrites the first character of its
  // name.
  auto slot = [&](int i, const char* name, const char* value) {
    area->attrArray[i].name = Literal(name);
    area->attrArray[i].value = value != nullptr ? Literal(value) : nullptr;
  };
  slot(0, "disk:1:1", "sda");
  slot(1, "disk:1:2", "");
  slot(2, "disk:1:3", "sdb");
  slot(3, "size:2:1", "100");
  AttributeEntry* first = Attribute("disk", "D", "8");
  AttributeEntry* second = Attribute("Second", "D", "8");
  second->AttrXMLname = Literal("disk");
  AttributeEntry* size = Attribute("Size", "C");
  size->AttrXMLname = Literal("size");
  // The depth joins the key, making "size:2", which matches "size:2:1" because a ":" follows it.
  size->AttrXMLdepth = 2;
  AttributeEntry* missing = Attribute("Missing", "C");
  AttributeEntry* key = Attribute("KeyMissing", "D", "8");
  key->KeyAttr = 1;
  SetText(key, "kept");
  // The order matters, as each load uses up a slot. The first attribute takes slot 0 and marks it;
  // the second skips that, passes the empty slot 1 and takes slot 2. "Missing" runs on to the
  // first nameless slot and gets the default, while the key attribute gets nothing there. The text
  // is null because the values come from the slots.
  for (AttributeEntry* a : {first, second, size, missing, key})
    QAVP_LoadAttrBucket(anchor(), source_, a, nullptr, 0, nullptr);
  EXPECT_EQ(Value(first), "sda");
  EXPECT_EQ(Value(second), "sdb") << "the second occurrence, past the empty one";
  EXPECT_EQ(Value(size), "100");
  EXPECT_EQ(Value(missing), "0");
  EXPECT_EQ(Value(key), "kept") << "a key attribute without data is not loaded";
  EXPECT_EQ(area->attrArray[0].name[0], '!');
  // The work area goes last, since the slots and the parser are reached through it.
  QAV0_FreeXMLattrs(area);
  XML1_ParserFree(area->parser);
  QAV0_FreeStorage(&source_->XMLparseWorkArea);
}

// Shared by the rate tests and never set back, so they may rely only on the time between two
// loads, not on the absolute value.
timespec test_now{1000000, 0};
timespec TestClock() { return test_now; }

class RateValueTest : public RowValueTest {
 protected:
  void SetUp() override {
    RowValueTest::SetUp();
    xdpudp::SetClock(&TestClock);
  }
  void TearDown() override {
    // The test clock is removed before the base fixture is torn down.
    xdpudp::SetClock(nullptr);
    RowValueTest::TearDown();
  }
  // The values the attribute reports for the inputs, each seconds after the one before.
  std::vector<std::string> Feed(const char* type, std::vector<int64_t> inputs, int seconds,
                                int16_t scale = 0) {
    // A new name for each series keeps last values of an earlier one out, so the first result is
    // "0".
    AttributeEntry* a = Attribute(("R" + std::to_string(count_++)).c_str(), type);
    a->AttrScale = scale;
    std::vector<std::string> out;
    for (int64_t input : inputs) {
      xdpudp::LoadRateAttribute(source_, a, input, 0, 0, nullptr);
      out.push_back(Value(a));
      // Moved after the value is read, so the interval counts from this input to the next.
      test_now.tv_sec += seconds;
    }
    return out;
  }
  int count_ = 0;
};

TEST_F(RateValueTest, RatesDeltasAndPercentChanges) {
  using V = std::vector<std::string>;
  // (160 - 100) / 10 seconds = 6; with no time passed the divisor is 1, giving 60.
  EXPECT_EQ(Feed("?", {100, 160}, 10), (V{"0", "6"}));
  EXPECT_EQ(Feed("?", {100, 160}, 0), (V{"0", "60"})) << "one second at least";
  EXPECT_EQ(Feed("#", {100, 160, 150}, 5), (V{"0", "60", "-10"}));
  EXPECT_EQ(Feed("%", {200, 250}, 5), (V{"0", "25"}));
  // A change of -0.5 percent is reported as 0; in the next case scale 1 turns 25 percent into 250.
  EXPECT_EQ(Feed("%", {200, 199}, 5), (V{"0", "0"}));
  EXPECT_EQ(Feed("%", {200, 250}, 5, 1), (V{"0", "250"}));
  EXPECT_EQ(Feed("%", {0, 50}, 5), (V{"0", "0"})) << "a last value of 0 gives 0";
}

TEST_F(RateValueTest, LoadedThroughTheValueLoader) {
  AttributeEntry* a = Attribute("Rate", "?");
  QAVP_LoadAttrBucket(anchor(), source_, a, "1,000", 5, nullptr);
  test_now.tv_sec += 4;
  QAVP_LoadAttrBucket(anchor(), source_, a, "1,200", 5, nullptr);
  // The grouping commas are dropped before the rate is taken: (1200 - 1000) / 4 = 50.
  EXPECT_EQ(Value(a), "50");
}

// Two SNMP agents reporting the same variable instance keep separate last values.
TEST_F(RateValueTest, LastValuesPerAgent) {
  AttributeEntry* agent = Attribute("Agent_Name", "D", "32");
  AttributeEntry* delta = Attribute("Delta", "#");
  delta->AttrOID = Literal("1.3.6.1.2.1.2.2.1.10");
  auto feed = [&](const char* name, int64_t value) {
    // The agent's name must be in the row before the load, as it tells the two series apart. With
    // one shared last value, beta's first 1000 would report 900 instead of 0.
    SetText(agent, name);
    xdpudp::LoadRateAttribute(source_, delta, value, 0, 0, "1");
    return Value(delta);
  };
  EXPECT_EQ(feed("alpha", 100), "0");
  EXPECT_EQ(feed("beta", 1000), "0");
  EXPECT_EQ(feed("alpha", 130), "30");
  EXPECT_EQ(feed("beta", 1100), "100");
}

}  // namespace
}  // namespace xdpudp::testing
