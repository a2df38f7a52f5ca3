// The rows a notification brings, for the first rowset of the request its tag names: the
// column list set up and every row buffer translated from a big-endian sender; a tag of no
// live request gives no data; counts and lengths that pass the received bytes give 8.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qfn/anc1.h"
#include "qlbreq/transmit.h"
#include "qtest/hex_fixture.h"
#include "remote_objects.h"
#include "rowset.h"
#include "wire_records.h"

namespace {

using qtest::ParseFixture;

constexpr uint32_t kBigEndian = 0x00;

// One 32-bit integer column, then buffers of length-prefixed rows, from a big-endian server.
const char* kColumnList = "00 00 00 01  00 00 00 04 00 00 00 00  01 F0 00 00 00 00 00 01";

// A remote request with one rowset, known to the alias service while the fixture lives.
struct NotifiedRequest {
  NotifiedRequest() {
    SQL1_HANDLE cursor{1, 336, nullptr};
    const uint32_t options = 0;
    EXPECT_EQ(0, VRS11_CreateRowset(nullptr, &options, cursor, nullptr, &handle));
    rowset = reinterpret_cast<Rowset*>(handle.object);
    std::memcpy(request.common.eyeCatcher, "RPXR", 4);
    rowsets[0] = {rowset->rowsetAlias, rowset};
    request.rowsetHandles = rowsets;
    request.cursorCount = 1;
    EXPECT_EQ(0, ANC1_ReserveAlias(&request.aliasToken, &request));
  }
  ~NotifiedRequest() {
    ANC1_ReleaseAlias(request.aliasToken);
    VRS11_DestroyRowset(&handle, rowset);
  }
  // The notification's bytes through the routine; the local data as it came out.
  int32_t Receive(uint32_t tag, const std::vector<uint8_t>& bytes, std::vector<uint8_t>* out) {
    Flexible<JQDS_Buffer> x(bytes.size());
    x->word = tag;
    x->length = static_cast<int32_t>(bytes.size()) - 1;
    x->capacityIndex = x->length;
    std::memcpy(x->data, bytes.data(), bytes.size());
    JQDS_DataBuffer local{};
    const int32_t status = NotifyBuffer_from_xmit(kBigEndian, x.get(), &local);
    EXPECT_EQ(tag, local.word);
    EXPECT_EQ(x->length, local.length);
    out->clear();
    if (local.data != nullptr) out->assign(local.data, local.data + bytes.size());
    NotifyBuffer_free_inst(&local);
    EXPECT_EQ(nullptr, local.data);
    return status;
  }
  SQL1_HANDLE handle{};
  Rowset* rowset = nullptr;
  VRS_RowsetHandle rowsets[1] = {};
  RemoteRequestHead request{};
};

std::vector<uint8_t> Notification(const char* tail) {
  std::vector<uint8_t> bytes = ParseFixture(kColumnList);
  for (uint8_t b : ParseFixture(tail)) bytes.push_back(b);
  return bytes;
}

TEST(NotifyRows, ColumnsAndEveryBufferAreTranslatedForTheFirstRowset) {
  NotifiedRequest n;
  std::vector<uint8_t> out;
  ASSERT_EQ(0, n.Receive(n.request.aliasToken,
                         Notification("00 00 00 02  00 00 00 0C  00 00 00 0C"
                                      "00 00 00 01  00 00 00 04  00 00 01 02"
                                      "00 00 00 01  00 00 00 04  00 00 00 07"),
                         &out));
  EXPECT_EQ(ParseFixture("01 00 00 00  04 00 00 00 00 00 00 00  F0 01 00 00 00 00 01 00"
                         "02 00 00 00  0C 00 00 00  0C 00 00 00"
                         "01 00 00 00  04 00 00 00  02 01 00 00"
                         "01 00 00 00  04 00 00 00  07 00 00 00"),
            out);
  EXPECT_EQ(1u, n.rowset->columnCount);
  EXPECT_EQ(496, n.rowset->columns[0].sqlType);
}

TEST(NotifyRows, ATagOfNoLiveRequestGivesNoData) {
  NotifiedRequest n;
  std::vector<uint8_t> out;
  const std::vector<uint8_t> bytes = Notification("00 00 00 00");
  EXPECT_EQ(0, n.Receive(n.request.aliasToken + 1000, bytes, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(nullptr, n.rowset->columns);
  // Another object under the alias is not taken for a request.
  std::memcpy(n.request.common.eyeCatcher, "RPCS", 4);
  EXPECT_EQ(0, n.Receive(n.request.aliasToken, bytes, &out));
  EXPECT_TRUE(out.empty());
}

TEST(NotifyRows, CountsAndLengthsPastTheReceivedBytesGiveEight) {
  struct Case {
    const char* name;
    const char* tail;
    int32_t status;
  };
  const Case cases[] = {
      {"no buffer count", "", 8},
      {"count past the lengths", "00 00 00 03  00 00 00 04", 8},
      {"negative count", "FF FF FF FF", 8},
      {"length past the end", "00 00 00 01  00 00 00 40  00 00 00 01", 8},
      {"negative length", "00 00 00 01  FF FF FF F0  00 00 00 01", 8},
      {"row past its buffer", "00 00 00 01  00 00 00 08  00 00 00 01  00 00 00 40", 8},
      {"no buffers", "00 00 00 00", 0},
  };
  for (const Case& c : cases) {
    NotifiedRequest n;
    std::vector<uint8_t> out;
    EXPECT_EQ(c.status, n.Receive(n.request.aliasToken, Notification(c.tail), &out)) << c.name;
    EXPECT_FALSE(out.empty()) << c.name;
  }
}

TEST(NotifyRows, AColumnListOfTooManyColumnsEndsTheConversion) {
  NotifiedRequest n;
  std::vector<uint8_t> out;
  EXPECT_EQ(1004, n.Receive(n.request.aliasToken, ParseFixture("00 00 01 00"), &out));
  EXPECT_EQ(nullptr, n.rowset->columns);
}

}  // namespace
