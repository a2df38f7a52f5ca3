// Sample rows of a probe translated column by column into UTF-8 through the real
// national-language converters, against what iconv makes of the same columns; columns
// that do not fit are cut or refused without a byte written outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "probe_request.h"
#include "qlbcore/probe.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

namespace {

using dataserverhost::Column;
using dataserverhost::ProbeRequest;

// The tests lay a fixed column out as text padded with blanks to the column's length, and a
// varying one as a two-byte length followed by the text, with those two bytes counted in the
// column's length.
constexpr int16_t kFixedText = 452;
constexpr int16_t kVaryingUtf8 = 1018;
constexpr int32_t kRowLength = 120;
// Type, offset and length: the columns cover bytes 0 to 39, 40 to 81 and 82 to 111. The varying
// one leaves 40 bytes for text after its length field.
const std::vector<Column> kColumns = {
    {kFixedText, 0, 40}, {kVaryingUtf8, 40, 42}, {kFixedText, 82, 30}};
constexpr size_t kTrailerAt = 112;  // bytes of no column, copied as they are

// A program that cannot run is recorded as a failure but does not end the test, because gtest's
// fatal assertions need a void function. The caller then gets an empty string.
std::string Iconv(const std::string& from, const std::string& to, const std::string& input) {
  std::optional<std::string> output = qtest::RunProgram({"iconv", "-f", from, "-t", to}, input, 30);
  if (!output) ADD_FAILURE() << "iconv could not run (is it installed?)";
  return output.value_or("");
}

struct Sample {
  int32_t codePage;
  const char* iconvName;
  char blank;  // the code page's blank
};
// Code page 37 is EBCDIC, whose blank is 0x40, so a row padded with ASCII blanks would not count
// as blank-padded for that sample.
const Sample kSamples[] = {{1252, "CP1252", ' '}, {850, "CP850", ' '}, {37, "CP037", '\x40'}};
const char* const kTexts[] = {"Café naïve Ångström", "Größe – ½ élan", "Zoë déjà vu"};

class ProbeRows : public ::testing::Test {
 protected:
  ProbeRows() : request(kRowLength) {
    request.SetColumns(kColumns);
    request.SetTableName("NLSROWS");
    request.context.nlsFlags = PRB1_NLS_ROWS_TRANSLATED | PRB1_NLS_ENABLED;
    request.context.flags = PRB1_FLAG_TRANSLATE_ROWS;
  }
  int32_t Put(const std::vector<unsigned char>& row) {
    return PutParm(request.probeHandle(), static_cast<PRB1_ProbeObject*>(request.probeObject()), 2,
                   reinterpret_cast<uintptr_t>(row.data()));
  }
  std::string Bytes(size_t offset, size_t length) const {
    return std::string(reinterpret_cast<const char*>(request.rowBuffer.data()) + offset, length);
  }
  ProbeRequest request;
};

// The expected values come from decoding the encoded bytes again, not from the source text.
// //TRANSLIT may replace a character the code page lacks, such as the dash in 850, and the
// replacement then stands on both sides of the comparison.
TEST_F(ProbeRows, CodePagesBecomeTheUtf8OfIconv) {
  // "½" and "–" are not in every code page; a text is used only where iconv can make it.
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.iconvName);
    std::vector<unsigned char> row(kRowLength, 0);
    // The sum is cut to a byte: offset 112 gives 0x160, stored as 0x60, and offset 119 gives 0x67.
    // In code page 37 the byte 0x60 is a hyphen, so translating the trailer by mistake would
    // change it.
    for (size_t i = kTrailerAt; i < row.size(); ++i) row[i] = static_cast<unsigned char>(0xF0 + i);
    std::vector<std::string> encoded;
    for (const char* text : kTexts) {
      std::string bytes = Iconv("UTF-8", std::string(sample.iconvName) + "//TRANSLIT", text);
      ASSERT_FALSE(bytes.empty());
      encoded.push_back(bytes);
    }
    // Fixed columns are blank-padded in the code page; the varying one has its length.
    std::memset(row.data(), sample.blank, 40);
    std::memcpy(row.data(), encoded[0].data(), encoded[0].size());
    const uint16_t length = static_cast<uint16_t>(encoded[1].size());
    std::memcpy(row.data() + 40, &length, 2);
    std::memcpy(row.data() + 42, encoded[1].data(), encoded[1].size());
    std::memset(row.data() + 82, sample.blank, 30);
    std::memcpy(row.data() + 82, encoded[2].data(), encoded[2].size());
    request.context.codePage = sample.codePage;

    ASSERT_EQ(Put(row), 0);
    const std::string first = Iconv(sample.iconvName, "UTF-8", encoded[0]);
    const std::string second = Iconv(sample.iconvName, "UTF-8", encoded[1]);
    const std::string third = Iconv(sample.iconvName, "UTF-8", encoded[2]);
    EXPECT_EQ(Bytes(0, first.size()), first);
    // The first text has 19 characters and takes 23 bytes in UTF-8, so 17 blanks follow it. They
    // are UTF-8 blanks even when the row was padded with 0x40. The unsigned subtraction needs a
    // result no longer than the column.
    EXPECT_EQ(Bytes(first.size(), 40 - first.size()), std::string(40 - first.size(), ' '));
    uint16_t written = 0;
    std::memcpy(&written, request.rowBuffer.data() + 40, 2);
    EXPECT_EQ(written, second.size());
    EXPECT_EQ(Bytes(42, second.size()), second);
    EXPECT_EQ(Bytes(42 + second.size(), 40 - second.size()), std::string(40 - second.size(), '\0'));
    EXPECT_EQ(Bytes(82, third.size()), third);
    EXPECT_EQ(Bytes(82 + third.size(), 30 - third.size()), std::string(30 - third.size(), ' '));
    EXPECT_EQ(std::memcmp(request.rowBuffer.data() + kTrailerAt, row.data() + kTrailerAt,
                          kRowLength - kTrailerAt),
              0);
  }
}

TEST_F(ProbeRows, VaryingValueLongerThanItsColumnIsCut) {
  request.SetColumns({{kVaryingUtf8, 0, 12}});
  request.context.codePage = 1252;
  std::vector<unsigned char> row(kRowLength, 'x');
  const uint16_t declared = 20;
  std::memcpy(row.data(), &declared, 2);
  std::memcpy(row.data() + 2, "abcdefghijklmnopqrst", 20);
  qtest::TraceCapture capture("ERROR");
  EXPECT_EQ(Put(row), 59);
  EXPECT_TRUE(
      capture.Has("NLS variable data length 20 truncated to column defined length 10 for "
                  "NLS conversion."))
      << capture.Text();
  uint16_t written = 0;
  std::memcpy(&written, request.rowBuffer.data(), 2);
  EXPECT_EQ(written, 10);
  EXPECT_EQ(Bytes(2, 10), "abcdefghij");
  EXPECT_EQ(Bytes(12, 8), "klmnopqr");  // past the column: the row as it came
  // The cut shows in the return value 59, not in the status word kept with the row, which is 0.
  EXPECT_EQ(request.sampleKey.word[PRB1_SK_ROW_STATUS], 0u);
}

TEST_F(ProbeRows, Utf8LongerThanTheColumnIsATruncation) {
  // Ten "é" are ten bytes in 1252 and twenty in UTF-8.
  request.SetColumns({{kFixedText, 0, 10}, {kFixedText, 10, 10}});
  request.context.codePage = 1252;
  std::vector<unsigned char> row(kRowLength, ' ');
  std::memset(row.data(), 0xE9, 10);
  std::memcpy(row.data() + 10, "untouched!", 10);
  request.SetRowBuffer(kRowLength, 0xAA);
  qtest::TraceCapture capture("ALL");
  EXPECT_EQ(Put(row), 59);
  EXPECT_TRUE(capture.Has("NLS translate data truncation. table NLSROWS")) << capture.Text();
  // Columns after the one that set a status keep the row's bytes untranslated.
  EXPECT_EQ(Bytes(10, 10), "untouched!");
}

TEST_F(ProbeRows, ColumnTablePastTheRowLeavesTheBufferUnchanged) {
  struct Case {
    const char* name;
    std::vector<Column> columns;
    uint32_t flags;
    int32_t alternateLength;
  };
  // The limit is offset plus length against the row length in force: 110 + 11 is 121 against 120,
  // and 60 exceeds an alternate length of 50. The last case has no columns, so the negative length
  // alone must cause the refusal.
  const std::vector<Case> cases = {
      {"column past the row",
       {{kFixedText, 0, 10}, {kFixedText, 110, 11}},
       PRB1_FLAG_TRANSLATE_ROWS,
       0},
      {"offset past the row", {{kFixedText, 65535, 1}}, PRB1_FLAG_TRANSLATE_ROWS, 0},
      {"varying column without room for its length",
       {{kVaryingUtf8, 0, 1}},
       PRB1_FLAG_TRANSLATE_ROWS,
       0},
      {"alternate row shorter than a column",
       {{kFixedText, 0, 60}},
       PRB1_FLAG_TRANSLATE_ROWS | PRB1_FLAG_ALTERNATE_ROW,
       50},
      {"negative row length", {}, PRB1_FLAG_TRANSLATE_ROWS | PRB1_FLAG_ALTERNATE_ROW, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    request.SetColumns(c.columns);
    request.context.flags = c.flags;
    request.context.alternateRowLength = c.alternateLength;
    request.context.codePage = 1252;
    // Refilled for each case because the request is shared and the whole buffer is compared
    // afterwards: a good column translated before a later one is found bad would show.
    request.SetRowBuffer(kRowLength, 0xAA);
    std::vector<unsigned char> row(kRowLength, 'r');
    qtest::TraceCapture capture("ERROR");
    EXPECT_EQ(Put(row), 1022);
    EXPECT_EQ(request.rowBuffer, std::vector<unsigned char>(kRowLength, 0xAA));
    EXPECT_TRUE(capture.Has("Column table does not fit the row")) << capture.Text();
  }
}

TEST_F(ProbeRows, ARowGivenInTheBufferItselfIsTranslatedFromACopy) {
  request.SetColumns({{kFixedText, 0, 10}, {kFixedText, 10, 10}});
  request.context.codePage = 1252;
  request.SetRowBuffer(kRowLength, ' ');
  std::memcpy(request.rowBuffer.data(), "caf\xE9", 4);
  std::memcpy(request.rowBuffer.data() + 10, "na\xEFve", 5);
  // A reference, not a copy: PutParm gets the address of the very buffer it writes to. Both texts
  // grow in UTF-8, the first from 4 bytes to 5 and the second from 5 to 6, which leaves 5 and 4
  // blanks of the ten-byte columns.
  const std::vector<unsigned char>& row = request.rowBuffer;
  ASSERT_EQ(Put(row), 0);
  EXPECT_EQ(Bytes(0, 10), Iconv("CP1252", "UTF-8", "caf\xE9") + std::string(5, ' '));
  EXPECT_EQ(Bytes(10, 10), Iconv("CP1252", "UTF-8", "na\xEFve") + std::string(4, ' '));
}

TEST_F(ProbeRows, UnknownCodePageIsATranslationFailure) {
  request.SetColumns({{kFixedText, 0, 10}});
  request.context.codePage = 99999;
  std::vector<unsigned char> row(kRowLength, 'a');
  qtest::TraceCapture capture("ERROR");
  // This is the same status as for a column table that does not fit, so the trace text is what
  // tells the two failures apart.
  EXPECT_EQ(Put(row), 1022);
  EXPECT_TRUE(capture.Has("NLS2_TranslateString error")) << capture.Text();
}

}  // namespace
