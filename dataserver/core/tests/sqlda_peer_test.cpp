// National-language input values packed by the requester against the real converters
// iconv and ICU's uconv: values of code pages 1252, 850 and 37 become the UTF-8 bytes both
// tools give, and a value is refused as truncated exactly where the tools' UTF-8 no longer
// fits its column.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "sqlda_support.h"

namespace {

constexpr int32_t kEnglishUs = 0x03480001;

struct Sample {
  int32_t codePage;
  const char* iconvName;
  const char* uconvName;
  std::string bytes;  // written by hand in the code page
};

const Sample kSamples[] = {
    // "Café naïve – Ångström". Code page 1252 is the one of that number before the euro
    // sign was added (ICU's ibm-1252): byte 0x80, which iconv's CP1252 reads as the euro
    // sign, is left out.
    {1252, "CP1252", "ibm-1252", "Caf\xE9 na\xEFve \x96 \xC5ngstr\xF6m"},
    // "Café naïve Ångström £"
    {850, "CP850", "ibm-850", "Caf\x82 na\x8Bve \x8Fngstr\x94m \x9C"},
    // "Café naïve Ångström", EBCDIC
    {37, "CP037", "ibm-37",
     "\xC3\x81\x86\x51\x40\x95\x81\x57\xA5\x85\x40\x67\x95\x87\xA2\xA3\x99\xCC\x94"},
};

std::string Converted(const std::vector<std::string>& command, const std::string& input) {
  std::optional<std::string> output = qtest::RunProgram(command, input, 30);
  if (!output) ADD_FAILURE() << command[0] << " could not run (is it installed?)";
  return output.value_or("");
}

struct Packed {
  int32_t status;
  std::string value;
};

// Packs the sample as a varying national-language marker of the given column length;
// the value is what the translation wrote, whole or cut.
Packed PackSample(const Sample& sample, uint16_t column) {
  auto request = sqldatest::MakeRequest(SQL1_NLS_BOTH_SIDES, sample.codePage);
  EXPECT_EQ(sqldatest::Build(request.get(), {{1018, column, 0, "P"}}), SQL1_OK);
  EXPECT_EQ(SetNLSConversion(request.get(), 1, sample.codePage, kEnglishUs), SQL1_OK);
  SQL1_Sqlvar& var = request->input->area->sqlvar[0];
  var.sqllen = static_cast<uint16_t>(std::min<size_t>(sample.bytes.size(), column - 2));
  std::memcpy(var.sqldata, sample.bytes.data(), var.sqllen);
  qtest::TraceCapture trace("ERROR");
  sqldatest::PackedArea packed = sqldatest::Pack(request.get());
  Packed result{packed.status, ""};
  if (packed.status == SQL1_NLS_TRUNCATED)
    EXPECT_TRUE(trace.Has("NLS translate truncation. codepage " + std::to_string(sample.codePage)));
  if (packed.status != SQL1_OK) return result;
  const unsigned char* entry = packed.bytes.get() + SQL1_SQLDA_HEADER_SIZE;
  const unsigned char* value =
      packed.bytes.get() + qfn::LoadNative<uint32_t>(packed.bytes.get() + 8);
  result.value.assign(reinterpret_cast<const char*>(value), qfn::LoadNative<uint16_t>(entry + 2));
  return result;
}

TEST(PackAgainstConverters, WholeValuesMatchIconvAndUconv) {
  for (const Sample& sample : kSamples) {
    const std::string byIconv =
        Converted({"iconv", "-f", sample.iconvName, "-t", "UTF-8"}, sample.bytes);
    const std::string byUconv =
        Converted({"uconv", "-f", sample.uconvName, "-t", "UTF-8"}, sample.bytes);
    ASSERT_FALSE(byIconv.empty()) << sample.codePage;
    EXPECT_EQ(byIconv, byUconv) << sample.codePage;
    const Packed packed = PackSample(sample, static_cast<uint16_t>(2 * sample.bytes.size() + 2));
    EXPECT_EQ(packed.status, SQL1_OK) << sample.codePage;
    EXPECT_EQ(packed.value, byIconv) << sample.codePage;
  }
}

TEST(PackAgainstConverters, RefusedExactlyWhereTheUtf8OverflowsTheColumn) {
  for (const Sample& sample : kSamples) {
    for (size_t limit = 1; limit <= sample.bytes.size(); ++limit) {
      // The caller's value is as long as the column allows: the first limit bytes.
      const std::string input = sample.bytes.substr(0, limit);
      const std::string byIconv =
          Converted({"iconv", "-f", sample.iconvName, "-t", "UTF-8"}, input);
      const std::string byUconv =
          Converted({"uconv", "-f", sample.uconvName, "-t", "UTF-8"}, input);
      ASSERT_EQ(byIconv, byUconv) << sample.codePage << " limit " << limit;
      const Packed packed = PackSample(sample, static_cast<uint16_t>(limit + 2));
      if (byIconv.size() <= limit) {
        EXPECT_EQ(packed.status, SQL1_OK) << sample.codePage << " limit " << limit;
        EXPECT_EQ(packed.value, byIconv) << sample.codePage << " limit " << limit;
      } else {
        EXPECT_EQ(packed.status, SQL1_NLS_TRUNCATED) << sample.codePage << " limit " << limit;
      }
    }
  }
}

}  // namespace
