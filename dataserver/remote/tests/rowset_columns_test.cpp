// A rowset's columns from column lists sent by servers of either representation: the
// descriptors, the overlay marks, and the lists refused before anything is allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qlbcore/qlbds.h"
#include "qrp/qrp.h"
#include "qtest/hex_fixture.h"
#include "rowset.h"

namespace {

using qtest::ParseFixture;

constexpr uint32_t kBigEndian = 0x00;

// Gives back what the column set-up took.
struct RowsetFixture {
  Rowset rowset{};
  SQL1_HANDLE handle{};
  ~RowsetFixture() {
    if (rowset.columns != nullptr) qlbdsfre(rowset.columns, __FILE__, __LINE__);
    if (rowset.elementIndex != nullptr) qlbdsfre(rowset.elementIndex, __FILE__, __LINE__);
  }
  int32_t Put(std::vector<uint8_t>& list, uint32_t drep, uint32_t* used) {
    return VRS12_PutColumnList(list.data(), &handle, &rowset, drep,
                               static_cast<uint32_t>(list.size()), used);
  }
};

// Three columns from a big-endian server: a varying one at 0 of 10 bytes (flags 1), an
// integer at 4 of 4 bytes inside it, and one at 20 of 2 bytes with other flags.
const char* kBigEndianList =
    "00 00 00 03"
    "00 00 00 0A  00 00 00 01  01 C0  00 00  00 07  00 0B"
    "00 00 00 04  00 00 00 00  01 F0  00 04  00 00  00 0C"
    "00 00 00 02  00 10 00 00  01 C4  00 14  00 00  00 0D";

TEST(RowsetColumns, BigEndianListSetsUpTheDescriptors) {
  RowsetFixture f;
  std::vector<uint8_t> list = ParseFixture(kBigEndianList);
  uint32_t used = 0;
  ASSERT_EQ(0, f.Put(list, kBigEndian, &used));
  EXPECT_EQ(52u, used);
  EXPECT_EQ(3u, f.rowset.retrieval[0]);
  ASSERT_NE(nullptr, f.rowset.columns);
  const ColumnDescriptor* c = f.rowset.columns;
  EXPECT_EQ(10, c[0].currentLength);
  EXPECT_EQ(10, c[0].declaredLength);
  EXPECT_EQ(VRS_COLUMN_VARYING, c[0].columnFlags);  // flags 1: varying
  EXPECT_EQ(448, c[0].sqlType);
  EXPECT_EQ(7, c[0].secondValue);
  EXPECT_EQ(11u, c[0].columnId);
  EXPECT_EQ(4, c[1].rowOffset);
  EXPECT_EQ(496, c[1].sqlType);
  EXPECT_EQ(0u, c[2].columnFlags);  // other flags are not taken without the option
  EXPECT_EQ(20, c[2].rowOffset);
  // The list itself is now in this host's representation.
  EXPECT_EQ(3, list[0]);
  // The integer inside the varying column is marked, the others are not.
  EXPECT_EQ(0u, c[0].overlayMark);
  EXPECT_EQ(VRS_OVERLAID, c[1].overlayMark);
  EXPECT_EQ(0u, c[2].overlayMark);
  ASSERT_NE(nullptr, f.rowset.elementIndex);
  EXPECT_EQ(13u, f.rowset.elementIndex[2].columnId);
  EXPECT_EQ(&c[2], f.rowset.elementIndex[2].column);
  EXPECT_NE(nullptr, c[2].ops);
}

TEST(RowsetColumns, WholeFlagsOptionAndEqualColumnsMarkTheLaterOne) {
  RowsetFixture f;
  f.rowset.options = VRS_WHOLE_COLUMN_FLAGS;
  std::vector<uint8_t> list = ParseFixture(
      "02 00 00 00"
      "04 00 00 00  00 00 10 00  C4 01  00 00  00 00  01 00"
      "04 00 00 00  00 00 10 00  C4 01  00 00  00 00  02 00");
  uint32_t used = 0;
  ASSERT_EQ(0, f.Put(list, QRP_LOCAL_DREP, &used));
  EXPECT_EQ(VRS_COLUMN_UTF8, f.rowset.columns[0].columnFlags);
  EXPECT_EQ(0u, f.rowset.columns[0].overlayMark);
  EXPECT_EQ(VRS_OVERLAID, f.rowset.columns[1].overlayMark);
}

TEST(RowsetColumns, ListsThatDoNotFitAreRefusedBeforeAnyAllocation) {
  struct Case {
    const char* name;
    std::string list;
    int32_t status;
  } cases[] = {
      {"no count", "00 00", VRS_BAD_BUFFER},
      {"256 columns", "00 00 01 00" + std::string(" 00*4096"), VRS_TOO_MANY_COLUMNS},
      {"a negative count", "FF FF FF FF", VRS_TOO_MANY_COLUMNS},
      {"two columns, one sent", "00 00 00 02  00*16", VRS_BAD_BUFFER},
  };
  for (const Case& c : cases) {
    RowsetFixture f;
    std::vector<uint8_t> list = ParseFixture(c.list);
    uint32_t used = 0xEEEE;
    EXPECT_EQ(c.status, f.Put(list, kBigEndian, &used)) << c.name;
    EXPECT_EQ(nullptr, f.rowset.columns) << c.name;
    EXPECT_EQ(0xEEEEu, used) << c.name;
  }
  // 255 columns are taken.
  RowsetFixture f;
  std::vector<uint8_t> list = ParseFixture("00 00 00 FF  00*4080");
  uint32_t used = 0;
  EXPECT_EQ(0, f.Put(list, kBigEndian, &used));
  EXPECT_EQ(4084u, used);
}

}  // namespace
