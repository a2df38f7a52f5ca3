// A rowset from its making to its giving up, and a returned row buffer that finds its
// rowset by its tag: translated by the rowset's columns while the rowset lives, left as
// it came once it is gone.
#include <gtest/gtest.h>

#include <vector>

#include "qlbcore/qlbds.h"
#include "qlbreq/transmit.h"
#include "qtest/hex_fixture.h"
#include "rowset.h"
#include "wire_records.h"

namespace {

using qtest::ParseFixture;

constexpr uint32_t kBigEndian = 0x00;

// One 32-bit integer column in one length-prefixed row, from a big-endian server.
const char* kRows = "00 00 00 01  00 00 00 04  00 00 01 02";
const char* kRowsHere = "01 00 00 00  04 00 00 00  02 01 00 00";

// Sets up the rowset's one column from a list in this host's representation.
void OneIntegerColumn(SQL1_HANDLE* handle, Rowset* rowset) {
  std::vector<uint8_t> list =
      ParseFixture("01 00 00 00  04 00 00 00 00 00 00 00  F0 01 00 00 00 00 01 00");
  uint32_t used = 0;
  ASSERT_EQ(0, VRS12_PutColumnList(list.data(), handle, rowset, QRP_LOCAL_DREP,
                                   static_cast<uint32_t>(list.size()), &used));
}

std::vector<uint8_t> Returned(uint32_t tag, const char* rows) {
  const std::vector<uint8_t> bytes = ParseFixture(rows);
  std::vector<uint8_t> area(64, 0xEE);
  JQDS_DataBuffer buffer{0, -1, 63, area.data()};
  Flexible<JQDS_Buffer> x(bytes.size());
  x->word = tag;
  x->length = static_cast<int32_t>(bytes.size()) - 1;
  x->capacityIndex = 63;
  std::memcpy(x->data, bytes.data(), bytes.size());
  RowBuffer_from_xmit(kBigEndian, x.get(), &buffer);
  EXPECT_EQ(x->length, buffer.length);
  return std::vector<uint8_t>(area.begin(), area.begin() + bytes.size());
}

TEST(RowsetLife, ReturnedRowsFindTheirRowsetByTagWhileItLives) {
  const uint32_t options = 0x10001;
  SQL1_HANDLE cursor{7, 0, nullptr};
  SQL1_HANDLE handle{};
  ASSERT_EQ(0, VRS11_CreateRowset(nullptr, &options, cursor, nullptr, &handle));
  auto* rowset = reinterpret_cast<Rowset*>(handle.object);
  ASSERT_NE(nullptr, rowset);
  EXPECT_EQ(static_cast<int16_t>(VRS_ALIVE), handle.number);
  EXPECT_EQ(options, rowset->options);
  EXPECT_EQ(7, rowset->cursorHandle.number);
  OneIntegerColumn(&handle, rowset);

  EXPECT_EQ(ParseFixture(kRowsHere), Returned(rowset->rowsetAlias, kRows));
  EXPECT_EQ(ParseFixture(kRows), Returned(rowset->rowsetAlias + 1000, kRows));

  uint32_t information[5] = {};
  rowset->retrieval[1] = 9;
  EXPECT_EQ(0, VRS11_QueryRowset(&handle, rowset, information));
  EXPECT_EQ(1u, information[0]);
  EXPECT_EQ(9u, information[1]);
  EXPECT_EQ(0, VRS11_SkipRows(&handle, rowset, 3));
  EXPECT_EQ(0, VRS11_SkipRows(&handle, rowset, 2));
  EXPECT_EQ(5, rowset->pendingSkip);

  const uint32_t alias = rowset->rowsetAlias;
  EXPECT_EQ(0, VRS11_DestroyRowset(&handle, rowset));
  EXPECT_EQ(ParseFixture(kRows), Returned(alias, kRows));
}

// Rows that pass their buffer: the routine says 8 and the rowset keeps it for its next
// fetch; the area holds the bytes as far as they were translated.
TEST(RowsetLife, ReturnedRowsThatPassTheirBufferGiveEight) {
  const uint32_t options = 0;
  SQL1_HANDLE handle{};
  ASSERT_EQ(0, VRS11_CreateRowset(nullptr, &options, SQL1_HANDLE{1, 0, nullptr}, nullptr, &handle));
  auto* rowset = reinterpret_cast<Rowset*>(handle.object);
  OneIntegerColumn(&handle, rowset);
  const std::vector<uint8_t> bytes = ParseFixture("00 00 00 01  00 00 00 40  00 00 01 02");
  std::vector<uint8_t> area(64, 0xEE);
  JQDS_DataBuffer buffer{0, -1, 63, area.data()};
  Flexible<JQDS_Buffer> x(bytes.size());
  x->word = rowset->rowsetAlias;
  x->length = static_cast<int32_t>(bytes.size()) - 1;
  x->capacityIndex = 63;
  std::memcpy(x->data, bytes.data(), bytes.size());
  EXPECT_EQ(8, RowBuffer_from_xmit(kBigEndian, x.get(), &buffer));
  EXPECT_EQ(8, rowset->bufferStatus);
  EXPECT_EQ(0, VRS11_DestroyRowset(&handle, rowset));
}

}  // namespace
