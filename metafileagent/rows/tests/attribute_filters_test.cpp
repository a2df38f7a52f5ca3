// Filters of a row, their replacements, line-end removal, concatenation and the printable
// form of binary values.
#include "xdpudp/attribute_filters.h"

#include "row_fixture.h"

namespace xdpudp::testing {
namespace {

class AttributeFilterTest : public RowValueTest {
 protected:
  // Whether a row whose attribute (type, size, filter) holds value passes; the value left
  // after the filters goes to *after.
  int Passes(const char* type, const char* size, const char* filter, const std::string& value,
             std::string* after = nullptr, int64_t number = 0, bool isNumber = false) {
    AttributeEntry* a = Attribute(("F" + std::to_string(count_++)).c_str(), type, size, filter);
    if (a == nullptr || a->AttrFilterInfo == nullptr) return -1;
    if (isNumber)
      SetNumber(a, number);
    else if (!value.empty())
      SetText(a, value);
    int result = xdpudp::CheckAttributesPassFilters(anchor(), source_);
    if (after != nullptr) *after = Value(a);
    // The next row tests another attribute alone.
    QAVP_ReleaseAttributeEntry(source_, a);
    return result;
  }
  int count_ = 0;
};

TEST_F(AttributeFilterTest, Decisions) {
  struct Case {
    const char* filter;
    const char* type;
    const char* size;
    std::string value;
    int passes;
  };
  const Case cases[] = {
      {"+{SCAN(3,de)}", "D", "20", "abcdef", 1},
      {"+{SCAN(3,ab)}", "D", "20", "abcdef", 0},
      {"+{MATCH(3,de)}", "D", "20", "abcdef", 1},
      {"+{MATCH(2,de)}", "D", "20", "abcdef", 0},
      {"+{MRX(0,b+c)}", "D", "20", "abbc", 0},  // the match starts after the offset
      {"+{SRX(0,b+c)}", "D", "20", "abbc", 1},
      {"+{MRX(1,b+c)}", "D", "20", "abbc", 1},
      {"+{SRX(0,err),U(0,^ok)}", "D", "20", "ok err", 0},
      {"+{SRX(0,err),U(0,^ok)}", "D", "20", "an err", 1},
      {"-{SCAN(0,debug)}", "D", "20", "a debug line", 0},
      {"-{SCAN(0,debug)}", "D", "20", "an error", 1},
      {"+{SCAN(0,a) OR SCAN(0,z)}", "D", "20", "xyz", 1},
      {"+{SCAN(0,a) AND SCAN(0,z)}", "D", "20", "xyz", 0},
      {"+{SCAN(0,x) AND SCAN(0,z)}", "D", "20", "xyz", 1},
      // A reject filter of AND-joined conditions rejects only a row meeting all of them.
      {"-{SCAN(0,x) AND SCAN(0,q)}", "D", "20", "xyz", 1},
      {"-{SCAN(0,x) AND SCAN(0,z)}", "D", "20", "xyz", 0},
      {"-{SCAN(0,p) AND SCAN(0,q)}", "D", "20", "xyz", 1},
      // Character offsets of a "U" attribute count characters, not bytes.
      {"+{SCAN(2,\xC3\xA9)}", "U", "20", "\xC3\xA4x\xC3\xA9", 1},
      {"+{SCAN(3,\xC3\xA9)}", "U", "20", "\xC3\xA4x\xC3\xA9", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Passes(c.type, c.size, c.filter, c.value), c.passes) << c.filter << " " << c.value;
}

TEST_F(AttributeFilterTest, NumericFilters) {
  struct Case {
    const char* filter;
    const char* type;  // & a 64-bit attribute (decimal text)
    int64_t number;
    bool empty;
    int passes;
  };
  const Case cases[] = {
      {"+{NUMBER>(0,5)}", "C", 0, true, 0},  // an empty attribute tests as 0
      {"+{NUMBER>(0,5)}", "C", 6, false, 1},
      {"+{NUMBER=(0,7)}", "C", 7, false, 1},
      {"+{NUMBER!=(0,7)}", "C", 7, false, 0},
      {"+{NUMBER<=(0,-1)}", "C", -1, false, 1},
      {"+{NUMBER>(0,3000000000)}", "&", 5000000000, false, 1},  // the whole 64-bit value
      {"+{NUMBER<(0,3000000000)}", "&", 5000000000, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Passes(c.type, nullptr, c.filter, "", nullptr, c.number, !c.empty), c.passes)
        << c.filter << " " << c.number;
}

TEST_F(AttributeFilterTest, Replacements) {
  struct Case {
    const char* filter;
    const char* size;
    std::string value;
    std::string after;
  };
  const Case cases[] = {
      {"+{SRX(0,(a+)),RF(<$1>)}", "20", "xaaybaa", "x<aa>ybaa"},
      {"+{SRX(0,a),REPLACEALL(b)}", "20", "xaaya", "xbbyb"},
      // Only the first of two OR-joined expressions is evaluated and replaces.
      {"+{SRX(0,a),RF(1) OR SRX(0,b),RF(2)}", "20", "ab", "1b"},
      // A replacement longer than the attribute is cut there, never inside a character.
      {"+{SRX(0,x),RF(123456789)}", "8", "x", "12345678"},
      {"+{SRX(0,x),RF(abc\xC3\xA4\xC3\xA4\xC3\xA4)}", "8", "x", "abc\xC3\xA4\xC3\xA4"},
  };
  for (const Case& c : cases) {
    std::string after;
    EXPECT_EQ(Passes("D", c.size, c.filter, c.value, &after), 1) << c.filter;
    EXPECT_EQ(after, c.after) << c.filter;
  }
}

TEST_F(AttributeFilterTest, ReplacedValuesAndConcatenation) {
  AttributeEntry* text = Attribute("Text", "D", "8", "+{SRX(0,x),RF(yyyyyyyyyy)}");
  SetText(text, "x");
  EXPECT_EQ(xdpudp::CheckAttributesPassFilters(anchor(), source_), 1);
  EXPECT_EQ(Value(text), "yyyyyyyy");
  EXPECT_EQ(text->ValueReplaced, 0) << "a cut replacement is not marked as replaced";

  AttributeEntry* joined = Attribute("Joined", "D", "8");
  joined->AttrOper1 = Literal("ab");
  joined->Oper1String = 1;
  joined->AttrOper2 = text;
  QAVP_BuildConcatenatedStringAttribute(joined);
  EXPECT_EQ(Value(joined), "abyyyyyy");
  // A value a filter replaced keeps its text; the literal goes in front of it.
  SetText(joined, "R");
  joined->ValueReplaced = 1;
  QAVP_BuildConcatenatedStringAttribute(joined);
  EXPECT_EQ(Value(joined), "abR");
  EXPECT_EQ(joined->ValueReplaced, 0);
}

TEST_F(AttributeFilterTest, LineEndsAndPrintableForms) {
  AttributeEntry* a = Attribute("Lines", "D", "20");
  SetText(a, "a\r\nb\nc");
  QAVP_RemoveMultiLineCRLF(anchor(), a, a->AttrValue);
  EXPECT_EQ(Value(a), "abc");
  EXPECT_EQ(a->ActualAttrValueSize, 3);

  char line[] = "ab\n";
  int32_t length = 3;
  EXPECT_EQ(QAVP_ConvertToPrintableCharacters(line, &length), line);
  EXPECT_STREQ(line, "ab ");
  char binary[] = "a\x01";
  length = 2;
  char* hex = QAVP_ConvertToPrintableCharacters(binary, &length);
  ASSERT_NE(hex, binary);
  EXPECT_STREQ(hex, "6101");
  EXPECT_EQ(length, 5);
  QAV0_FreeStorage(&hex);

  int32_t offset = 2;
  QAVP_CalculateFilterOffset("\xC3\xA4x\xC3\xA9", &offset);
  EXPECT_EQ(offset, 3);
  offset = 1;
  QAVP_CalculateFilterOffset("\xC3", &offset);  // not valid UTF-8: left as it was
  EXPECT_EQ(offset, 1);
}

TEST_F(AttributeFilterTest, SequenceTwoFiftyFivePassesUntested) {
  AttributeEntry* a = Attribute("A", "D", "10", "+{SCAN(0,never)}");
  SetText(a, "x");
  EXPECT_EQ(xdpudp::CheckAttributesPassFilters(anchor(), source_), 0);
  source_->DataSequence = 255;
  EXPECT_EQ(xdpudp::CheckAttributesPassFilters(anchor(), source_), 1);
}

}  // namespace
}  // namespace xdpudp::testing
