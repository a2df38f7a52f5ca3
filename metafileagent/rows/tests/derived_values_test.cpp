// Arithmetic of derived attributes and the storing of scaled values.
#include "xdpudp/derived_values.h"

#include <climits>

#include "qtest/trace_capture.h"
#include "row_fixture.h"

namespace xdpudp::testing {
namespace {

// Builds derived attributes on the fixture's source. Operands named with "=" are looked up at
// once, so their attributes must be created before the derived one.
class DerivedValueTest : public RowValueTest {
 protected:
  // An operand: "#text" a numeric literal, "=name" the attribute of that name.
  void Operand(AttributeEntry* result, int which, const std::string& operand) {
    // The slot holds either literal text or an attribute entry, and the number flag tells which.
    void** slot = which == 1 ? &result->AttrOper1 : &result->AttrOper2;
    int16_t* number = which == 1 ? &result->Oper1Number : &result->Oper2Number;
    if (operand[0] == '#') {
      *slot = Literal(operand.substr(1));
      *number = 1;
      return;
    }
    // An unknown name leaves the slot as it was, without failing the test, and with duplicate
    // names the last entry in the list wins.
    for (AttributeEntry* a = source_->pATR; a != nullptr; a = a->pNext)
      if (operand.substr(1) == a->AttrName) *slot = a;
  }
  AttributeEntry* Derived(const char* name, const char* type, const std::string& one, char op,
                          const std::string& other, const char* size = nullptr) {
    AttributeEntry* result = Attribute(name, type, size);
    Operand(result, 1, one);
    Operand(result, 2, other);
    result->AttrOperator = op;
    // Set on the source, not on the attribute: it tells the engine that the source has values to
    // compute.
    source_->UsingDerivedAttributes = 1;
    return result;
  }
};

TEST_F(DerivedValueTest, Arithmetic) {
  struct Case {
    const char* type;  // of the result: C 4 bytes, S 2 bytes, & 64-bit text
    std::string one;
    char op;
    std::string other;
    int16_t scale;
    bool display;
    std::string expect;
  };
  // The operator % gives the first operand as a percentage of the second: 1 % 3 is 33.33, stored
  // as 33. The negative case fits adding one half and then cutting toward zero: -66.67 becomes
  // -66.17, then -66.
  const Case cases[] = {
      {"C", "#7", '/', "#2", 0, false, "3"},
      {"D", "#7", '/', "#2", 0, true, "3.500"},  // shown as a real: a text attribute
      {"C", "#1", '%', "#3", 0, false, "33"},
      {"C", "#2", '%', "#3", 0, false, "67"},  // 66.67 rounds up
      {"C", "#-2", '%', "#3", 0, false, "-66"},
      {"C", "=Zero", '/', "=Zero", 0, false, "0"},  // division by an attribute holding 0
      {"C", "#5", '%', "=Zero", 0, false, "0"},
      {"C", "#1.5", '*', "=Four", 0, false, "6"},
      {"C", "#2.3", '*', "#100", 0, false, "230"},  // 229.99999999999997 reads 230.000000
      {"C", "#9999999999", '/', "#1", 0, false, "2147483647"},
      {"C", "=Scaled", '+', "#1", 0, false, "13"},        // 12.34 enters as 12
      {"C", "=Max", '+', "#1", 0, false, "-2147483648"},  // 32-bit sums wrap
      {"S", "#100", '*', "#1000", 0, false, "32767"},
      {"C", "#3", '-', "#5", 0, false, "-2"},
      {"C", "#10", '^', "#2", 0, false, "0"},    // unknown operation: 0
      {"C", "#10", '/', "#4", 2, false, "250"},  // 2.5 with scale 2
      {"&", "#9999999999", '%', "#3", 0, false, "333333333300"},
      // With a 64-bit operand a 4-byte sum is held to its range, not left 0.
      {"C", "#5000000000", '+', "#1", 0, false, "2147483647"},
      {"C", "#-5000000000", '-', "#1", 0, false, "-2147483648"},
      {"&", "#5000000000", '-', "#1", 0, false, "4999999999"},
      // Integer products and quotients are exact above 2^53.
      {"&", "#3037000499", '*', "#3037000499", 0, false, "9223372030926249001"},
      {"&", "#9007199254740993", '/', "#1", 0, false, "9007199254740993"},
      {"&", "#9223372036854775807", '*', "#2", 0, false, "9223372036854775807"},
  };
  AttributeEntry* zero = Attribute("Zero", "C");
  SetNumber(zero, 0);
  AttributeEntry* four = Attribute("Four", "C");
  SetNumber(four, 4);
  AttributeEntry* max = Attribute("Max", "C");
  SetNumber(max, INT_MAX);
  AttributeEntry* scaled = Attribute("Scaled", "C");
  // With scale 2 the stored 1234 stands for 12.34.
  scaled->AttrScale = 2;
  SetNumber(scaled, 1234);
  int index = 0;
  for (const Case& c : cases) {
    // The results stay on the same source, so a running number keeps their names apart. A text
    // result needs a size; the numeric types pass none.
    AttributeEntry* result = Derived(("R" + std::to_string(index++)).c_str(), c.type, c.one, c.op,
                                     c.other, c.type[0] == 'D' ? "20" : nullptr);
    // Scale and display form must be in place before the computation, since both shape the stored
    // value: 10 / 4 with scale 2 is stored as 250.
    result->AttrScale = c.scale;
    result->ShowAttrAsReal = c.display ? 1 : 0;
    // The return value is 1 even for a division by zero or an unknown operator, so those cases
    // show in the stored value alone.
    EXPECT_EQ(QAVP_LoadDerivedAttributes(anchor(), source_), 1);
    EXPECT_EQ(Value(result), c.expect) << c.one << " " << c.op << " " << c.other;
  }
}

// An operand with neither value nor default leaves the result empty rather than counting as 0. One
// with a default takes part: 40 + 2 gives 42.
TEST_F(DerivedValueTest, MissingOperandsLeaveTheResult) {
  AttributeEntry* empty = Attribute("Empty", "C");
  AttributeEntry* withDefault = Attribute("WithDefault", "C");
  withDefault->AttrDefault = Literal("40");
  AttributeEntry* result = Derived("Sum", "C", "=Empty", '+', "#1");
  QAVP_LoadDerivedAttributes(anchor(), source_);
  EXPECT_EQ(Value(result), "(empty)");
  AttributeEntry* other = Derived("Other", "C", "=WithDefault", '+', "#2");
  QAVP_LoadDerivedAttributes(anchor(), source_);
  EXPECT_EQ(Value(other), "42");
  EXPECT_EQ(Value(withDefault), "40") << "the operand takes its default";
  EXPECT_EQ(Value(empty), "(empty)");
  // A summary row that set the attribute keeps it.
  result->DerivedDone = 1;
  // Sum could now be computed as 5 + 1 = 6, so its staying empty shows that DerivedDone held the
  // computation back.
  SetNumber(empty, 5);
  QAVP_LoadDerivedAttributes(anchor(), source_);
  EXPECT_EQ(Value(result), "(empty)");
}

TEST_F(DerivedValueTest, ScaledValues) {
  struct Case {
    const char* type;
    int16_t scale;
    double value;
    std::string expect;
    bool warns;
  };
  // The value is multiplied by ten to the power of the scale, then cut: 12.345 with scale 2 gives
  // 1234.5, stored as 1234. For the 2-byte type, 4000 with scale 1 gives 40000, which is held at
  // 32767 with a warning.
  const Case cases[] = {
      {"C", 2, 12.345, "1234", false},  // truncated
      {"C", 2, 12.34, "1234", false},   // 1233.9999999999998 reads 1234.000000
      {"C", 2, -12.345, "-1234", false},
      {"C", 2, 30000000, "2147483647", true},  // held at the range's end
      {"S", 1, 4000, "32767", true},
      {"&", 3, 1.5, "1500", false},
      {"&", 2, 1e30, "9223372036854775807", true},
  };
  for (const Case& c : cases) {
    // A new attribute for each case, because ScaleCalculated stays set after a warning and would
    // silence the next case.
    AttributeEntry* a = Attribute("Scaled", c.type);
    a->AttrScale = c.scale;
    // Created inside the loop, so that a warning from an earlier case can't be taken for this
    // one's.
    qtest::TraceCapture trace("ALL");
    EXPECT_EQ(QAVP_CalculateScaleValue(a, c.value), 1);
    EXPECT_EQ(Value(a), c.expect) << c.value;
    EXPECT_EQ(trace.Has("may overflow to negative number"), c.warns) << c.value;
    EXPECT_EQ(a->ScaleCalculated, c.warns ? 1 : 0);
    if (c.warns) {
      // Without clearing, the first call's warning would still be found and the check for silence
      // would fail.
      trace.Clear();
      QAVP_CalculateScaleValue(a, c.value);
      EXPECT_FALSE(trace.Has("Warning: scaled value")) << "warned once only";
    }
  }
}

}  // namespace
}  // namespace xdpudp::testing
