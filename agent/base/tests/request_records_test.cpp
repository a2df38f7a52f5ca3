// Request-list records, the registration work buffer and the sample's transmitted form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fixture.h"
#include "qfn/pfm1.h"
#include "qgn/rpx.h"

namespace {

fixture::EbcdicTables g_tables;
void InitData(Novem_RPX_Conversion* block) {
  block->localDrep = QRP_LOCAL_DREP;
  block->ebcdicToAscii = g_tables.toAscii;
  block->asciiToEbcdic = g_tables.toEbcdic;
}
const Novem_RPX_Runtime kRuntime = {nullptr, nullptr, nullptr, InitData};

class Records : public ::testing::Test {
 protected:
  void SetUp() override { Novem_RPX_SetRuntime(&kRuntime); }
};

TEST_F(Records, StoredRequestArrayCopiesTextsUpToTheirFields) {
  EXPECT_EQ(Novem_RpxToStoredRequest(nullptr, 0), nullptr);
  EXPECT_EQ(Novem_RpxToStoredRequest(nullptr, 2), nullptr);
  StoredRequest in[2] = {};
  in[0].proxyRequestId = 1;
  in[0].lastUpdate = 9;
  strcpy(in[0].situationName, "CPU_High");
  memset(in[1].applName, 'A', sizeof in[1].applName);  // no terminator in its field
  StoredRequest* out = Novem_RpxToStoredRequest(in, 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[0].proxyRequestId, 1u);
  EXPECT_EQ(out[0].lastUpdate, 9u);
  EXPECT_STREQ(out[0].situationName, "CPU_High");
  EXPECT_EQ(strlen(out[1].applName), 11u);
  PrintRequestList(out, 2);
  free(out);
}

TEST_F(Records, WorkBufferToTheWire) {
  uint8_t bytes[8] = {1, 0, 2, 0, 'O', 'K'};
  Novem_RPX_RegEx_WorkA_xmit* xmit = nullptr;
  Novem_RPX_RegEx_WorkA_t_to_xmit_rep({8, 6, bytes}, &xmit);
  ASSERT_NE(xmit, nullptr);
  EXPECT_EQ(xmit->size, 8);
  EXPECT_EQ(xmit->workArray_len, 6);
  EXPECT_EQ(xmit->capacity, 10u);
  EXPECT_EQ(0, memcmp(xmit->workArray, "\x01\x00\x02\x00OK\x00\x00\x00\x00", 10));
  Novem_RPX_RegEx_WorkA_t_free_xmit_rep(xmit);
  // A length beyond the size is a caller's bug.
  EXPECT_EQ(PFM1_Run([&] { Novem_RPX_RegEx_WorkA_t_to_xmit_rep({4, 6, bytes}, &xmit); }),
            0x21020000u);
}

struct FromWire {
  const char* name;
  uint32_t drep;
  int16_t size;
  int16_t length;
  std::vector<uint8_t> bytes;
  int16_t localSize;
  std::vector<uint8_t> local;  // empty: no local bytes
};

TEST_F(Records, WorkBufferFromTheWire) {
  const FromWire cases[] = {
      {"empty", 0x01, 8, 0, {0}, 0, {}},
      {"same representation", 0x01, 8, 6, {1, 0, 2, 0, 'O', 'K'}, 8, {1, 0, 2, 0, 'O', 'K'}},
      {"other byte order", 0x00, 8, 7, {1, 9, 0, 3, 'Y', 'E', 'S'}, 8,
       {1, 9, 3, 0, 'Y', 'E', 'S'}},
      {"EBCDIC characters", 0x10, 8, 7, {1, 0, 0, 3, 0xE8, 0xC5, 0xE2}, 8,
       {1, 0, 3, 0, 'Y', 'E', 'S'}},
      {"data length beyond the size", 0x00, 4, 4, {1, 2, 0, 9}, 4, {1, 2, 0, 0}},
      {"data length beyond the bytes", 0x00, 8, 5, {1, 2, 0, 3, 'Y'}, 8, {1, 2, 0, 0, 0}},
      {"length beyond the size", 0x01, 2, 6, {1, 0, 2, 0, 'O', 'K'}, 0, {}},
  };
  for (const FromWire& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.bytes;
    Novem_RPX_RegEx_WorkA_xmit xmit{c.size, c.length, bytes.data(),
                                    static_cast<uint32_t>(bytes.size())};
    Novem_RPX_RegEx_WorkA_t local{99, 99, nullptr};
    Novem_RPX_RegEx_WorkA_t_from_xmit_rep(c.drep, &xmit, &local);
    EXPECT_EQ(local.size, c.localSize);
    if (c.local.empty()) {
      EXPECT_EQ(local.workArray, nullptr);
      EXPECT_EQ(local.workArray_len, 0);
    } else {
      ASSERT_NE(local.workArray, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(local.workArray, local.workArray + c.local.size()), c.local);
    }
    Novem_RPX_RegEx_WorkA_t_free(&local);
    EXPECT_EQ(local.workArray, nullptr);
  }
}

TEST_F(Records, SampleBlocks) {
  struct Case {
    uint32_t rowSize;
    uint32_t rows;
    uint32_t blocks;
  };
  const Case cases[] = {{8, 0, 0}, {512, 1, 1}, {100, 6, 2}, {1, 513, 2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> rows(size_t{c.rowSize} * c.rows, 0x5A);
    DataSample sample{7, c.rowSize, c.rows, 0, rows.data()};
    DataSampleXmit xmit{};
    ASSERT_EQ(Novem_RPX_DataSample_to_xmit_rep(&sample, &xmit), 0);
    EXPECT_EQ(xmit.blockCount, c.blocks);
    EXPECT_EQ(xmit.proxyRequestId, 7u);
    // The rows, then zeros to the end of the extra block.
    size_t total = (size_t{c.blocks} + 1) * NOVEM_RPX_BLOCK;
    for (size_t i = 0; i < total; ++i) {
      ASSERT_EQ(xmit.blocks[i], i < rows.size() ? 0x5A : 0) << i;
    }
    Novem_RPX_DataSample_free_xmit_rep(&xmit);
  }
  // More blocks than the wire can count.
  DataSample huge{7, 65535, 512, 0, nullptr};
  DataSampleXmit xmit{};
  EXPECT_EQ(Novem_RPX_DataSample_to_xmit_rep(&huge, &xmit), 1);
}

}  // namespace
