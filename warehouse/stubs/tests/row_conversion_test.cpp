// Send-buffer rows of big-endian ASCII and big-endian EBCDIC senders, written by hand,
// converted through the runtime's real converters: they equal the little-endian ASCII
// sender's row byte for byte. And the bounds.
#include "qysware/row_conversion.h"

#include <gtest/gtest.h>

#include <vector>

#include "qrp/qrp.h"
#include "qrp/stub_body.h"

namespace {

constexpr uint32_t kLittleAscii = QRP_LOCAL_DREP;
constexpr uint32_t kBigAscii = QRP_LOCAL_DREP & ~qrp::kDrepIntegerMask;
constexpr uint32_t kBigEbcdic = kBigAscii | 0x10;

// CHAR 452 (8), INTEGER 496 (4), counted string 460 (8), SMALLINT 500 (2), FLOAT 480 of 8
// and of 4, a type of no conversion (2 bytes); 36 bytes and 2 behind the columns.
const std::vector<QYSColumnType> kColumns = {{452, 8}, {496, 4}, {460, 8}, {500, 2},
                                             {480, 8}, {480, 4}, {999, 2}};
constexpr uint32_t kRowSize = 38;

const std::vector<uint8_t> kLittleRow = {
    'A',  'B',  'C',  'D',  'E', 'F',  'G',  'H',   // CHAR
    0x04, 0x03, 0x02, 0x01,                         // 0x01020304
    0x03, 0x00, 'X',  'Y',  'Z', 0x00, 0x00, 0x00,  // length 3, "XYZ"
    0x34, 0x12,                                     // 0x1234
    0,    0,    0,    0,    0,   0,    0xF8, 0x3F,  // 1.5
    0x00, 0x00, 0x20, 0x40,                         // 2.5f
    0xAA, 0xBB,                                     // copied
    0x11, 0x22};                                    // behind the columns
const std::vector<uint8_t> kBigAsciiRow = {
    'A',  'B', 'C', 'D', 'E',  'F',  'G',  'H',  0x01, 0x02, 0x03, 0x04, 0x00,
    0x03, 'X', 'Y', 'Z', 0x00, 0x00, 0x00, 0x12, 0x34, 0x3F, 0xF8, 0,    0,
    0,    0,   0,   0,   0x40, 0x20, 0x00, 0x00, 0xAA, 0xBB, 0x11, 0x22};
// EBCDIC: A-H C1-C8, X-Z E7-E9.
const std::vector<uint8_t> kBigEbcdicRow = {
    0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0x01, 0x02, 0x03, 0x04, 0x00,
    0x03, 0xE7, 0xE8, 0xE9, 0x00, 0x00, 0x00, 0x12, 0x34, 0x3F, 0xF8, 0,    0,
    0,    0,    0,    0,    0x40, 0x20, 0x00, 0x00, 0xAA, 0xBB, 0x11, 0x22};

TEST(RowConversion, EverySenderGivesTheNativeRow) {
  struct Case {
    const char* sender;
    uint32_t drep;
    const std::vector<uint8_t>* row;
  } cases[] = {{"little-endian ASCII", kLittleAscii, &kLittleRow},
               {"big-endian ASCII", kBigAscii, &kBigAsciiRow},
               {"big-endian EBCDIC", kBigEbcdic, &kBigEbcdicRow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender);
    std::vector<uint8_t> in;
    for (int i = 0; i < 2; ++i) in.insert(in.end(), c.row->begin(), c.row->end());
    std::vector<uint8_t> out(in.size(), 0xEE);
    EXPECT_EQ(
        static_cast<JQXCode>(JQX_InvalidDataType),
        QYSConvertRows(c.drep, kColumns, kRowSize, 2, in.data(), in.size(), out.data(), out.size()))
        << "type 999 is only copied";
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + kRowSize), kLittleRow);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + kRowSize, out.end()), kLittleRow);
  }
}

TEST(RowConversion, CountedStringStaysInsideItsColumn) {
  // A length of 0x7FFF in a column of 6 bytes: only the column's bytes are taken.
  std::vector<uint8_t> in = {0x7F, 0xFF, 0xE7, 0xE8, 0xE9, 0x00, 0x55};
  std::vector<uint8_t> out(7, 0xEE);
  ASSERT_EQ(0u, QYSConvertRows(kBigEbcdic, {{460, 6}}, 7, 1, in.data(), in.size(), out.data(),
                               out.size()));
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x7F, 'X', 'Y', 'Z', 0x00, 0x55}), out);
}

TEST(RowConversion, BoundsRefuseBeforeWriting) {
  std::vector<uint8_t> in(kLittleRow), out(kLittleRow.size(), 0xEE);
  struct Case {
    const char* what;
    std::vector<QYSColumnType> columns;
    uint32_t rowSize, rowCount;
    size_t inLength, outLength;
    JQXCode status;
  } cases[] = {
      {"columns past the row", {{452, 30}, {496, 10}}, kRowSize, 1, 38, 38, JQX_SchemaFormatError},
      {"no column", {}, kRowSize, 1, 38, 38, JQX_SchemaFormatError},
      {"row size 0", kColumns, 0, 1, 38, 38, JQX_SchemaFormatError},
      {"bytes not whole rows", kColumns, kRowSize, 1, 37, 38, JQX_ParmDataLengthError},
      {"more rows than bytes", kColumns, kRowSize, 2, 38, 76, JQX_ParmDataLengthError},
      {"output too small", kColumns, kRowSize, 1, 38, 37, JQX_ParmDataLengthError},
      {"no rows", kColumns, kRowSize, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, QYSConvertRows(kBigAscii, c.columns, c.rowSize, c.rowCount, in.data(),
                                       c.inLength, out.data(), c.outLength))
        << c.what;
    EXPECT_EQ(std::vector<uint8_t>(kLittleRow.size(), 0xEE), out) << c.what << ": nothing written";
  }
}

}  // namespace
