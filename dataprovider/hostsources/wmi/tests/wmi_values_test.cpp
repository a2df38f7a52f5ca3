// The WMI value conversions case by case, BSTRs from hand-written UTF-16 bytes (length
// prefix, little-endian units, terminator), and the two value mappings that choose them.
#include "gnxhost_wmi/wmi_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_wmi/wmi_value_mapping.h"
#include "qfn/bytes.h"
#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

using namespace qwbem;

// A BSTR from its bytes as they lie in memory: four bytes of length (in bytes, little-
// endian), the UTF-16LE units, two bytes of terminator.
Bstr BstrFromFixture(const std::string& hex) {
  std::vector<uint8_t> bytes = qtest::ParseFixture(hex);
  EXPECT_GE(bytes.size(), 6u) << hex;
  // An expectation does not end the function, and a fatal assertion needs a void one. The explicit
  // return keeps the reads below from going outside a fixture that is too short.
  if (bytes.size() < 6) return Bstr();
  uint32_t length = qfn::LoadLE32(bytes.data());
  // The 6 bytes are the prefix and the terminator, which the length leaves out: 0c000000 means 12
  // bytes, six units, in a fixture of 18 bytes.
  EXPECT_EQ(length + 6, bytes.size()) << "the length prefix counts the units' bytes: " << hex;
  EXPECT_EQ(qfn::LoadLE16(bytes.data() + bytes.size() - 2), 0) << "terminated: " << hex;
  // The loop starts behind the prefix and stops before the terminator: with 18 bytes it reads at
  // 4, 6 and so on up to 14, which makes six units.
  std::u16string units;
  for (size_t at = 4; at + 2 < bytes.size(); at += 2)
    units.push_back(qfn::LoadLE16(bytes.data() + at));
  return Bstr(units);
}

struct Value {
  VARIANT v;
  Bstr text;  // owns the BSTR of a VT_BSTR value
};

// One row holds a value and what the conversions make of it. There is no field for the unsigned
// 64-bit result, because it must have the same bits as as_int64.
struct ConversionCase {
  const char* what;
  VARTYPE vt;
  // Fill narrows this to the width of the type, so 0xFFFFFFFF given for VT_UI4 fills all 32 bits.
  int64_t bits;          // the integer payload (by vt)
  double real;           // the VT_R4 / VT_R8 payload
  const char* bstr_hex;  // the VT_BSTR payload
  int32_t as_int;
  int64_t as_int64;
  double as_double;
  // nullopt means that the type has no text conversion, which is not the same as the empty text an
  // empty BSTR gives.
  std::optional<std::string> as_string;
  std::optional<std::u16string> as_wide;
};

// The VARIANT only borrows its BSTR from text. So text has to live as long as the VARIANT is read,
// and the VARIANT must not be cleared, or the string would be freed twice.
void Fill(VARIANT* v, const ConversionCase& c, Bstr* text) {
  VariantInit(v);
  v->vt = c.vt;
  // The array and by-reference bits are masked off for the choice of the field but stay in vt.
  // VT_ARRAY | VT_I4 thus carries a real 5, and a conversion that ignored the array bit would
  // return it instead of 0.
  switch (c.vt & VT_TYPEMASK) {
    case VT_I1:
      v->cVal = static_cast<int8_t>(c.bits);
      break;
    case VT_I2:
      v->iVal = static_cast<int16_t>(c.bits);
      break;
    case VT_UI1:
      v->bVal = static_cast<uint8_t>(c.bits);
      break;
    case VT_UI2:
      v->uiVal = static_cast<uint16_t>(c.bits);
      break;
    case VT_BOOL:
      v->boolVal = static_cast<VARIANT_BOOL>(c.bits);
      break;
    // These four types share the same 32 bits of the union. 0xFFFFFFFF is stored as -1 and read
    // back as 4294967295 when the type is unsigned.
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT:
      v->lVal = static_cast<int32_t>(c.bits);
      break;
    case VT_I8:
    case VT_UI8:
      v->llVal = c.bits;
      break;
    case VT_R4:
      v->fltVal = static_cast<float>(c.real);
      break;
    case VT_R8:
      v->dblVal = c.real;
      break;
    case VT_BSTR:
      // A case without hex bytes has no string to set, as with the by-reference one.
      if (c.bstr_hex) {
        *text = BstrFromFixture(c.bstr_hex);
        v->bstrVal = text->get();
      }
      break;
    default:
      break;
  }
}

constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
// Both text conversions turn a null value into five blanks and not into an empty text.
const std::u16string kFive = u"     ";

TEST(WmiValuesTest, EveryVariantTypeThroughTheSixConversions) {
  // Narrowing keeps the low 32 bits: -4294967297 becomes -1 and 0x100000001 becomes 1. Text is
  // different, for there 99999999999 stops at the largest int. Parsing takes the leading number
  // and ignores the rest, and the integer and the real forms differ in where it ends: "+1e3x" is 1
  // as an integer, which stops at the e, and 1000 as a double. In the surrogate case the units
  // D83D and DE00 join to U+1F600, four bytes in UTF-8.
  const ConversionCase cases[] = {
      {"null", VT_NULL, 0, 0, nullptr, 0, 0, 0.0, "     ", kFive},
      {"I1 sign-extended", VT_I1, -5, 0, nullptr, -5, -5, -5.0, "-5", std::nullopt},
      {"I2", VT_I2, -300, 0, nullptr, -300, -300, -300.0, "-300", std::nullopt},
      {"I4", VT_I4, -5, 0, nullptr, -5, -5, -5.0, "-5", std::nullopt},
      {"INT has no text", VT_INT, 7, 0, nullptr, 7, 7, 7.0, std::nullopt, std::nullopt},
      {"UI1", VT_UI1, 200, 0, nullptr, 200, 200, 200.0, "200", std::nullopt},
      {"UI2", VT_UI2, 65535, 0, nullptr, 65535, 65535, 65535.0, "65535", std::nullopt},
      {"UI4 all bits", VT_UI4, 0xFFFFFFFF, 0, nullptr, -1, 4294967295, 4294967295.0, "4294967295",
       std::nullopt},
      {"UINT", VT_UINT, 0x80000000, 0, nullptr, std::numeric_limits<int32_t>::min(), 2147483648,
       2147483648.0, "2147483648", std::nullopt},
      {"I8: low 32 bits to int", VT_I8, -4294967297, 0, nullptr, -1, -4294967297, -4294967297.0,
       std::nullopt, std::nullopt},
      {"UI8: text of all 64 bits", VT_UI8, -1, 0, nullptr, -1, -1, 18446744073709551615.0,
       "18446744073709551615", std::nullopt},
      {"UI8 above 32 bits", VT_UI8, 0x100000001, 0, nullptr, 1, 0x100000001, 4294967297.0,
       "4294967297", std::nullopt},
      {"BOOL true is -1 to int only", VT_BOOL, VARIANT_TRUE, 0, nullptr, -1, 0, 0.0, std::nullopt,
       std::nullopt},
      {"R4 only as double", VT_R4, 0, 2.5, nullptr, 0, 0, 2.5, std::nullopt, std::nullopt},
      {"R8", VT_R8, 0, -0.125, nullptr, 0, 0, -0.125, std::nullopt, std::nullopt},
      {"BSTR 123abc", VT_BSTR, 0, 0, "0c000000 3100 3200 3300 6100 6200 6300 0000", 123, 123, 123.0,
       "123abc", u"123abc"},
      {"BSTR negative with fraction and a euro sign", VT_BSTR, 0, 0,
       "10000000 2000 2000 2d00 3100 3200 2e00 3500 ac20 0000", -12, -12, -12.5,
       "  -12.5\xe2\x82\xac", u"  -12.5\u20ac"},
      {"BSTR beyond 32 bits saturates int", VT_BSTR, 0, 0,
       "16000000 3900 3900 3900 3900 3900 3900 3900 3900 3900 3900 3900 0000", kIntMax, 99999999999,
       99999999999.0, "99999999999", u"99999999999"},
      {"BSTR with exponent", VT_BSTR, 0, 0, "0a000000 2b00 3100 6500 3300 7800 0000", 1, 1, 1000.0,
       "+1e3x", u"+1e3x"},
      {"BSTR with a non-ASCII letter", VT_BSTR, 0, 0, "0c000000 5a00 fc00 7200 6900 6300 6800 0000",
       0, 0, 0.0, "Z\xc3\xbcrich", u"Z\u00fcrich"},
      {"BSTR surrogate pair", VT_BSTR, 0, 0, "06000000 3d00 3dd8 00de 0000", 0, 0, 0.0,
       "=\xf0\x9f\x98\x80", u"=\U0001F600"},
      {"empty BSTR", VT_BSTR, 0, 0, "00000000 0000", 0, 0, 0.0, "", u""},
      {"array bit: unsupported everywhere", VT_ARRAY | VT_I4, 5, 0, nullptr, 0, 0, 0.0,
       std::nullopt, std::nullopt},
      {"by-reference bit", VT_BYREF | VT_BSTR, 0, 0, nullptr, 0, 0, 0.0, std::nullopt,
       std::nullopt},
      {"EMPTY", VT_EMPTY, 0, 0, nullptr, 0, 0, 0.0, std::nullopt, std::nullopt},
      {"DATE", VT_DATE, 0, 0, nullptr, 0, 0, 0.0, std::nullopt, std::nullopt},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT v;
    Bstr text;
    Fill(&v, c, &text);
    // VariantInit does not set the payload, so the pointer is set to null here to give the
    // by-reference case a defined value.
    if (c.vt == (VT_BYREF | VT_BSTR)) v.byref = nullptr;
    EXPECT_EQ(convertVariantToInt(v, "Col"), c.as_int);
    EXPECT_EQ(convertVariantToInt64(v, "Col"), c.as_int64);
    // The same bits read as unsigned: an expected -1 becomes 18446744073709551615.
    EXPECT_EQ(convertVariantToUint64(v, "Col"), static_cast<uint64_t>(c.as_int64));
    EXPECT_DOUBLE_EQ(convertVariantToDouble(v, "Col"), c.as_double);
    EXPECT_EQ(convertVariantToString(v, "Col"), c.as_string);
    EXPECT_EQ(convertVariantToUnicodeString(v, "Col"), c.as_wide);
  }
}

TEST(WmiValuesTest, UnsupportedValuesAreTracedWithTheWholeTypeWord) {
  qtest::TraceCapture trace("ERROR");
  VARIANT v;
  VariantInit(&v);
  // VT_ARRAY is 0x2000 and VT_I4 is 3, so the trace shows 2003. With the flag masked off it would
  // show 0003, a type that is supported.
  v.vt = VT_ARRAY | VT_I4;
  EXPECT_EQ(convertVariantToInt(v, "Sizes"), 0);
  EXPECT_TRUE(trace.Has("Unsupported VARIANT type for attribute Sizes: 2003")) << trace.Text();
  // Whether a type is supported depends on the conversion: a boolean converts to int, but the
  // 64-bit conversion returns 0 and traces it as 000b.
  v.vt = VT_BOOL;
  EXPECT_EQ(convertVariantToInt64(v, "Flag"), 0);
  EXPECT_TRUE(trace.Has("Unsupported VARIANT type for attribute Flag: 000b")) << trace.Text();
}

TEST(WmiValuesTest, DateTimes) {
  struct Case {
    std::string text;
    std::string stamp;
  };
  // The stamp begins with a century digit, 0 for 19xx and 1 for 20xx, then two digits of the year,
  // the rest of the date, the time and three zeros: 20231105140302 becomes 1 231105140302 000. The
  // fraction and the offset from UTC are dropped without shifting the hour. Fourteen characters
  // are enough; anything shorter gives an empty stamp.
  const Case cases[] = {
      {"20081231235959.000000+000", "1081231235959000"},
      {"20231105140302.123456+060", "1231105140302000"},
      {"19991231000000", "0991231000000000"},
      {"2023110514030", ""},  // thirteen characters
      {"", ""},
  };
  for (const Case& c : cases) {
    // Exactly the characters of the case, so that a read past them is seen by the sanitizer.
    std::unique_ptr<char[]> exact(new char[c.text.size()]);
    std::copy(c.text.begin(), c.text.end(), exact.get());
    EXPECT_EQ(cimDateTimeToTimestamp(std::string_view(exact.get(), c.text.size())), c.stamp)
        << c.text;
  }
}

// ---- the mappings ----

std::unique_ptr<Metric> Attribute(int32_t raw_type, int32_t scale = 0) {
  // Both names are set, but the error trace checked further down uses Col, the column, and not
  // Prop, the property.
  auto metric = std::make_unique<Metric>();
  metric->setPortavaName("Col");
  metric->setMetricName("Prop");
  metric->setRawMetricType(raw_type);
  metric->setScale(scale);
  return metric;
}

// The raw type and scale come from the attribute, get_result and cim from reading the property.
// Together with the value they decide which kind of result is made.
struct MappingCase {
  const char* what;
  int32_t raw_type;
  int32_t scale;
  HRESULT get_result;
  CIMTYPE cim;
  ConversionCase value;  // only vt and its payload are used
  int32_t kind;
  std::string text;  // of the value: numbers in decimal, doubles with %g
};

std::string Shown(const ResultMetric& m) {
  // Each kind is read with its own getter, so the text shows the stored value and not a conversion
  // from another kind.
  switch (m.getKind()) {
    case ResultMetric::kNumber:
      return std::to_string(m.getMetricValue());
    case ResultMetric::kNumber64:
      return std::to_string(m.getMetricValue64());
    case ResultMetric::kNumberU64:
      return std::to_string(m.getMetricValueU64());
    case ResultMetric::kNumberDouble: {
      char text[64];
      std::snprintf(text, sizeof text, "%g", m.getMetricValueDouble());
      return text;
    }
    case ResultMetric::kString:
      // A null pointer gets a text of its own, so that it cannot pass for an empty string.
      return m.getStringValue() ? m.getStringValue() : "<null>";
    case ResultMetric::kUTF8String:
      return m.getUTF8StringData()->getUTF8Value();
  }
  return "?";
}

// Builds just the input half of a case; the expected conversions are left at zero because the
// mapping tests do not read them. A real has to pass nullptr for hex to reach the last parameter.
ConversionCase Val(VARTYPE vt, int64_t bits, const char* hex = nullptr, double real = 0) {
  return {"", vt, bits, real, hex, 0, 0, 0, std::nullopt, std::nullopt};
}

// The prefix 0x32 is 50 bytes, the 25 characters of the text at two bytes each.
const char* kDateTimeHex =  // "20231105140302.123456+060"
    "32000000 3200 3000 3200 3300 3100 3100 3000 3500 3100 3400 3000 3300 3000 3200 2e00"
    " 3100 3200 3300 3400 3500 3600 2b00 3000 3600 3000 0000";

TEST(WmiValuesTest, TheWmiValueMappingChoosesByRawAndCimType) {
  using R = ResultMetric;
  // The raw type first separates text from numbers, then the CIM type picks the number's kind.
  // Deltas and rates use 64 bits even for a 32-bit property: -7 as CIM_SINT32 is kNumber under
  // NUMERIC_DATA but kNumber64 under DELTA_DATA. Without a value there is no CIM type to go by, so
  // the attribute decides: a scale of 2 gives a double, a scale of 0 a plain number, and a delta
  // an unsigned 64-bit one.
  const MappingCase cases[] = {
      {"string kind, CIM string: UTF-8 through the text layer", STRING_DATA, 0, S_OK, CIM_STRING,
       Val(VT_BSTR, 0, "0c000000 5a00 fc00 7200 6900 6300 6800 0000"), R::kUTF8String,
       "Z\xc3\xbcrich"},
      {"string kind, date-time", VALUE_CHANGED, 0, S_OK, CIM_DATETIME,
       Val(VT_BSTR, 0, kDateTimeHex), R::kString, "1231105140302000"},
      {"string kind, short date-time", STRING_DATA, 0, S_OK, CIM_DATETIME,
       Val(VT_BSTR, 0, "08000000 3200 3000 3200 3300 0000"), R::kString, ""},
      {"string kind, null date-time", STRING_DATA, 0, S_OK, CIM_DATETIME, Val(VT_NULL, 0),
       R::kString, "     "},
      {"string kind, date-time array", PREVIOUS_STRING_DATA, 0, S_OK, CIM_DATETIME,
       Val(VT_ARRAY | VT_BSTR, 0), R::kString, ""},
      {"string kind, number", STRING_DATA, 0, S_OK, CIM_UINT32, Val(VT_I4, 42), R::kString, "42"},
      {"numeric, real", NUMERIC_DATA, 0, S_OK, CIM_REAL64, Val(VT_R8, 0, nullptr, 2.75),
       R::kNumberDouble, "2.75"},
      {"numeric, unsigned 64 as text", NUMERIC_DATA, 0, S_OK, CIM_UINT64,
       Val(VT_BSTR, 0, "14000000 3400 3200 3900 3400 3900 3600 3700 3200 3900 3600 0000"),
       R::kNumberU64, "4294967296"},
      {"numeric, signed 64", NUMERIC_64BIT_DATA, 0, S_OK, CIM_SINT64,
       Val(VT_BSTR, 0, "04000000 2d00 3500 0000"), R::kNumber64, "-5"},
      {"numeric, 32-bit", PREVIOUS_NUMERIC_DATA, 0, S_OK, CIM_SINT32, Val(VT_I4, -7), R::kNumber,
       "-7"},
      {"numeric, boolean", NUMERIC_DATA, 0, S_OK, CIM_BOOLEAN, Val(VT_BOOL, VARIANT_TRUE),
       R::kNumber, "-1"},
      {"delta, 32-bit as 64", DELTA_DATA, 0, S_OK, CIM_SINT32, Val(VT_I4, -7), R::kNumber64, "-7"},
      {"rate, unsigned", RATE_DATA, 0, S_OK, CIM_UINT32, Val(VT_I4, 70000), R::kNumberU64, "70000"},
      // A 32-bit property comes as VT_I4, which the 64-bit conversion sign-extends.
      {"rate, unsigned with the top bit", RATE_DATA, 0, S_OK, CIM_UINT32, Val(VT_I4, -1),
       R::kNumberU64, "18446744073709551615"},
      {"delta 64, real", DELTA_64BIT_DATA, 0, S_OK, CIM_REAL32, Val(VT_R4, 0, nullptr, 0.5),
       R::kNumberDouble, "0.5"},
      {"missing, numeric with scale", NUMERIC_DATA, 2, WBEM_E_NOT_FOUND, CIM_EMPTY,
       Val(VT_EMPTY, 0), R::kNumberDouble, "0"},
      {"missing, numeric", NUMERIC_DATA, 0, WBEM_E_NOT_FOUND, CIM_EMPTY, Val(VT_EMPTY, 0),
       R::kNumber, "0"},
      {"failed, string", STRING_DATA, 0, WBEM_E_FAILED, CIM_EMPTY, Val(VT_EMPTY, 0), R::kString,
       ""},
      {"failed, delta", DELTA_DATA, 0, WBEM_E_FAILED, CIM_EMPTY, Val(VT_EMPTY, 0), R::kNumberU64,
       "0"},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case, so that the message of a failed case is not found again in the
    // next.
    qtest::TraceCapture trace("ERROR");
    auto metric = Attribute(c.raw_type, c.scale);
    VARIANT v;
    Bstr owned;
    Fill(&v, c.value, &owned);
    // The mapping clears the VARIANT: hand it a copy it may free.
    VARIANT copy;
    // VariantCopy clears its target before it writes, so the target has to be a valid, empty
    // VARIANT first.
    VariantInit(&copy);
    // VariantCopy duplicates the BSTR, so that owned and the mapping each free their own. A value
    // with the array bit has no array behind it that could be duplicated, so the structure is
    // copied as it is.
    if ((v.vt & ~VT_TYPEMASK) == 0)
      VariantCopy(&copy, &v);
    else
      copy = v;
    auto value = wmiValueMapping(*metric, c.get_result, &copy, c.cim, "N/A");
    EXPECT_EQ(copy.vt, VT_EMPTY) << "cleared";
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getKind(), c.kind);
    EXPECT_EQ(Shown(*value), c.text);
    // 0x80041001 is WBEM_E_FAILED. The comparison works in both directions: that code must be
    // traced, while a property that was not found and one that was read must not be.
    bool error_traced = trace.Has("WMI Error: Get Col failed: 0x80041001 subnode = N/A");
    EXPECT_EQ(error_traced, c.get_result == WBEM_E_FAILED) << trace.Text();
  }
}

TEST(WmiValuesTest, TheReducedMappingHasNoDoublesAndKeepsDateTimeText) {
  using R = ResultMetric;
  // A real goes through the integer conversion, which does not support VT_R8, and so 2.75 ends as
  // 0. The date-time keeps its 25 characters where the full mapping would make a stamp. An
  // unsigned 32-bit property gives an unsigned 64-bit number under NUMERIC_DATA.
  const MappingCase cases[] = {
      {"date-time kept", STRING_DATA, 0, S_OK, CIM_DATETIME, Val(VT_BSTR, 0, kDateTimeHex),
       R::kString, "20231105140302.123456+060"},
      {"CIM string through the text layer", STRING_DATA, 0, S_OK, CIM_STRING,
       Val(VT_BSTR, 0, "0c000000 5a00 fc00 7200 6900 6300 6800 0000"), R::kUTF8String,
       "Z\xc3\xbcrich"},
      {"real meets an integer conversion", NUMERIC_DATA, 0, S_OK, CIM_REAL64,
       Val(VT_R8, 0, nullptr, 2.75), R::kNumber, "0"},
      {"numeric 64 of a 32-bit property", NUMERIC_64BIT_DATA, 0, S_OK, CIM_SINT32, Val(VT_I4, -3),
       R::kNumber64, "-3"},
      {"numeric unsigned", NUMERIC_DATA, 0, S_OK, CIM_UINT32, Val(VT_I4, 9), R::kNumberU64, "9"},
      {"numeric signed 64", PREVIOUS_NUMERIC_DATA, 0, S_OK, CIM_SINT64,
       Val(VT_BSTR, 0, "04000000 2d00 3500 0000"), R::kNumber64, "-5"},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto metric = Attribute(c.raw_type);
    VARIANT v;
    Bstr owned;
    Fill(&v, c.value, &owned);
    VARIANT copy;
    VariantInit(&copy);
    // None of these cases sets the array or by-reference bit, so a plain VariantCopy does for all
    // of them.
    VariantCopy(&copy, &v);
    // This mapping is not told how reading the property went, so the cases leave get_result at
    // S_OK and it plays no part.
    auto value = reducedValueMapping(*metric, &copy, c.cim);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getKind(), c.kind);
    EXPECT_EQ(Shown(*value), c.text);
  }
}

}  // namespace
}  // namespace gnxhost
