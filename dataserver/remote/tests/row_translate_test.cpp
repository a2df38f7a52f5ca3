// Row buffers in the three layouts, from hand-written bytes of big-endian and EBCDIC
// senders, translated in place by the rowset's columns; and buffers whose counts,
// offsets or lengths pass the buffer or the row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrp/qrp.h"
#include "qtest/hex_fixture.h"
#include "rowset.h"

namespace {

using qtest::ParseFixture;

// Feeds row buffers to VRS11_TranslateBuffer and compares the changed bytes, the status and the
// format flags left in the rowset. A TestRowset turns a list of ColumnSpec into descriptors and
// lends them to its Rowset, and Translate passes the buffer's own size as the limit. The call
// works in place, so the vector given to it is both input and result; the expected bytes are those
// of a little-endian host.
constexpr uint32_t kBigEndian = 0x00;
constexpr uint32_t kBigEndianEbcdic = 0x10;

// Initialised by position: {500, 2, 2, 0, VRS_OVERLAID} is type 500 at row offset 2, 2 bytes long,
// without flags, overlaid.
struct ColumnSpec {
  int16_t sqlType;
  int16_t rowOffset;
  int32_t length;
  uint32_t flags;
  uint32_t overlay;
};

// A rowset with the given columns, kept in the test's own storage.
struct TestRowset {
  explicit TestRowset(std::vector<ColumnSpec> specs) : columns(specs.size()) {
    for (size_t i = 0; i < specs.size(); ++i) {
      columns[i].sqlType = specs[i].sqlType;
      columns[i].rowOffset = specs[i].rowOffset;
      columns[i].currentLength = specs[i].length;
      columns[i].declaredLength = static_cast<int16_t>(specs[i].length);
      columns[i].columnFlags = specs[i].flags;
      columns[i].overlayMark = specs[i].overlay;
    }
    // The rowset borrows the vector's storage, so the vector must keep its size from here on, and
    // a copied TestRowset would still point at the first one's columns.
    rowset.columns = columns.data();
    rowset.retrieval[0] = static_cast<uint32_t>(specs.size());
    rowset.columnCount = static_cast<uint32_t>(specs.size());
  }
  int32_t Translate(uint32_t drep, std::vector<uint8_t>& buffer) {
    return VRS11_TranslateBuffer(&handle, &rowset, drep, buffer.data(),
                                 static_cast<uint32_t>(buffer.size()));
  }
  std::vector<ColumnDescriptor> columns;
  Rowset rowset{};
  SQL1_HANDLE handle{};
};

// The header takes 16 bytes: the FF mark, flags, row count, row length and six more. Three rows
// are announced but only 4 bytes follow, and the status is still 0, because rows of a local sender
// are not walked here.
TEST(RowTranslate, VariableFormatFromTheLocalRepresentationOnlyTakesTheRowCount) {
  TestRowset r({{496, 0, 4, 0, 0}});
  std::vector<uint8_t> buffer = ParseFixture("FF FF FF FF  00 80  03 00  04 00  00*6  01 02 03 04");
  std::vector<uint8_t> expected = buffer;
  expected[0] = 3, expected[1] = 0, expected[2] = 0, expected[3] = 0;
  EXPECT_EQ(0, r.Translate(QRP_LOCAL_DREP, buffer));
  EXPECT_EQ(expected, buffer);
  EXPECT_EQ(VRS_VARIABLE_FORMAT | VRS_OFFSET_INDEXED, r.rowset.formatFlags);
}

// Values are found through the length before them, so the row offsets can stay 0. A length of 0
// has no bytes behind it: the next length follows at once.
TEST(RowTranslate, LengthPrefixedRowsFromABigEndianSenderLeaveUtf8Alone) {
  TestRowset r({{496, 0, 4, 0, 0}, {452, 0, 2, VRS_COLUMN_UTF8, 0}, {500, 0, 2, 0, 0}});
  std::vector<uint8_t> buffer = ParseFixture(
      "00 00 00 02"
      "00 00 00 04  00 00 01 02   00 00 00 02  C3 A9   00 00 00 02  00 05"
      "00 00 00 04  FF FF FF FE   00 00 00 00          00 00 00 02  01 00");
  EXPECT_EQ(0, r.Translate(kBigEndian, buffer));
  EXPECT_EQ(ParseFixture("02 00 00 00"
                         "04 00 00 00  02 01 00 00   02 00 00 00  C3 A9   02 00 00 00  05 00"
                         "04 00 00 00  FE FF FF FF   00 00 00 00          02 00 00 00  00 01"),
            buffer);
  EXPECT_EQ(0u, r.rowset.formatFlags);
}

// An overlaid column is passed over because its bytes are turned with the integer that covers
// them. The second row begins at 16 + 6 = 22, where 00 00 01 00 becomes 00 01 00 00.
TEST(RowTranslate, PlainVariableRowsConvertAnOverlaidColumnOnlyOnce) {
  // A 32-bit integer at 0 and the 16-bit integer inside it, marked as overlaid; two rows of 6.
  TestRowset r({{496, 0, 4, 0, 0}, {500, 2, 2, 0, VRS_OVERLAID}, {500, 4, 2, 0, 0}});
  std::vector<uint8_t> buffer = ParseFixture(
      "FF FF FF FF  00 00  00 02  00 06  00*6 "
      "00 00 00 07  00 09"
      "00 00 01 00  00 0A");
  EXPECT_EQ(0, r.Translate(kBigEndian, buffer));
  EXPECT_EQ(ParseFixture("02 00 00 00  00 00  02 00  06 00  00*6 "
                         "07 00 00 00  09 00"
                         "00 01 00 00  0A 00"),
            buffer);
  EXPECT_EQ(VRS_VARIABLE_FORMAT, r.rowset.formatFlags);
}

// One 2-byte entry per column and one for the row length make a table of 6 bytes, hence the first
// offset 6.
TEST(RowTranslate, OffsetIndexedRowsFromABigEndianEbcdicSender) {
  // A varying character column and a 32-bit integer; one row: offsets 6, 11 and the row
  // length 15, then the varying value (length 3, "ABC") and the integer.
  TestRowset r({{448, 0, 5, VRS_COLUMN_VARYING, 0}, {496, 0, 4, 0, 0}});
  std::vector<uint8_t> buffer = ParseFixture(
      "FF FF FF FF  80 00  00 01  00 0F  00*6 "
      "00 06  00 0B  00 0F  00 03  e\"ABC\"  00 00 00 2A");
  EXPECT_EQ(0, r.Translate(kBigEndianEbcdic, buffer));
  EXPECT_EQ(ParseFixture("01 00 00 00  00 80  01 00  0F 00  00*6 "
                         "06 00  0B 00  0F 00  03 00  \"ABC\"  2A 00 00 00"),
            buffer);
  EXPECT_EQ(VRS_VARIABLE_FORMAT | VRS_OFFSET_INDEXED, r.rowset.formatFlags);
}

TEST(RowTranslate, CountsOffsetsAndLengthsPastTheBufferOrRowGiveEight) {
  // For the one 4-byte column, 0x7FFF asks for 32767 bytes where 4 are left, the row length 0x40
  // is 64 where 8 bytes are sent, the offset 0x30 is 48 in a row of 8, and an offset table needs 4
  // bytes where 2 are sent.
  struct Case {
    const char* name;
    bool offsetIndexed;
    const char* buffer;
  } cases[] = {
      {"length-prefixed: two rows said, one sent", false, "00 00 00 02  00 00 00 04  00 00 00 01"},
      {"length-prefixed: a value longer than the buffer", false,
       "00 00 00 01  00 00 7F FF  00 00 00 01"},
      {"length-prefixed: a negative row count", false, "80 00 00 00"},
      {"variable: no whole header", false, "FF FF FF FF  00 00  00 01"},
      {"plain rows: a row longer than the buffer", false,
       "FF FF FF FF  00 00  00 02  00 04  00*6  00 00 00 01"},
      {"plain rows: a row shorter than its column", false,
       "FF FF FF FF  00 00  00 01  00 02  00*6  00 00"},
      {"offset rows: a row length past the buffer", true,
       "FF FF FF FF  80 00  00 01  00 0F  00*6  00 04  00 40  00 00 00 01"},
      {"offset rows: an offset past its row", true,
       "FF FF FF FF  80 00  00 01  00 0F  00*6  00 30  00 08  00 00 00 01"},
      {"offset rows: an offset table past the buffer", true,
       "FF FF FF FF  80 00  00 01  00 0F  00*6  00 04"},
  };
  for (const Case& c : cases) {
    // A new rowset for each case, because a translation writes format flags into it.
    TestRowset r({{496, 0, 4, 0, 0}});
    if (c.offsetIndexed) r.rowset.formatFlags = VRS_OFFSET_INDEXED;
    std::vector<uint8_t> buffer = ParseFixture(c.buffer);
    EXPECT_EQ(VRS_BAD_BUFFER, r.Translate(kBigEndian, buffer)) << c.name;
  }
}

}  // namespace
