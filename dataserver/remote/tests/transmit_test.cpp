// Buffers to and from their transmitted forms, and typed-entry lists from senders of other
// representations through the request base's value conversions, from hand-written bytes.
#include "qlbreq/transmit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qfn/pfm1.h"
#include "qlbcore/qlbds.h"
#include "qrp/status.h"
#include "qtest/hex_fixture.h"
#include "wire_records.h"

namespace {

using qtest::ParseFixture;

constexpr uint32_t kBigEndianEbcdic = 0x10;
constexpr uint32_t kBigEndian = 0x00;

// A received transmitted form: tag, length and capacity, then the bytes.
Flexible<JQDS_Buffer> Received(uint32_t tag, int32_t length, int32_t capacity,
                               const std::vector<uint8_t>& bytes) {
  // The length and capacity fields are stored as given, not derived from the bytes, so a test can
  // state combinations such as length -1 with capacity 99. Only the copy depends on the bytes, and
  // it is skipped for an empty vector, whose data pointer may be null.
  Flexible<JQDS_Buffer> x(bytes.size());
  x->word = tag;
  x->length = length;
  x->capacityIndex = capacity;
  if (!bytes.empty()) std::memcpy(x->data, bytes.data(), bytes.size());
  return x;
}

// Two entries from a big-endian EBCDIC sender: a 32-bit integer (496) and characters (452).
const char* kForeignEntries =
    "00 00 00 02"
    "00 04  01 F0  01  00 00 01 02"
    "00 03  01 C4  00  e\"ABC\"";
// The same 21 bytes as the host is expected to hold them: the count, each entry's length and type,
// and the integer 0x0102 are byte-swapped, so type 452 (0x01C4) becomes C4 01. The fifth header
// byte has no byte order and stays. No entry changes size, which is why the tests can use an
// output as large as the source.
const char* kLocalEntries =
    "02 00 00 00"
    "04 00  F0 01  01  02 01 00 00"
    "03 00  C4 01  00  \"ABC\"";

TEST(TranslateBuffer, EntriesFromABigEndianEbcdicSender) {
  const std::vector<uint8_t> source = ParseFixture(kForeignEntries);
  std::vector<uint8_t> output(source.size(), 0xEE);
  EXPECT_EQ(0, Translate_JQDS_Buffer(kBigEndianEbcdic, source.data(),
                                     static_cast<uint32_t>(source.size()), output.data(),
                                     static_cast<uint32_t>(output.size())));
  EXPECT_EQ(ParseFixture(kLocalEntries), output);
}

TEST(TranslateBuffer, StopsWithEightAtAnEntryPastTheOutputOrTheReceivedData) {
  const std::vector<uint8_t> source = ParseFixture(kForeignEntries);
  const uint32_t whole = static_cast<uint32_t>(source.size());
  // The entries lie at fixed offsets: the count at 0 to 3, the first header at 4 and its value at
  // 9 to 12, the second header at 13 and its value at 18 to 20. An output of 10 bytes thus takes
  // the first header, which ends at 9, but not the value ending at 13, so bytes from 9 on must be
  // untouched.
  struct Case {
    const char* name;
    uint32_t received;
    uint32_t outputSize;
    size_t untouchedFrom;  // output bytes from here on stay as they were (a header that
                           // fits is written before its value is measured)
  } cases[] = {
      {"output of 8 bytes: the first header does not fit", whole, 8, 4},
      {"first value does not fit the output", whole, 10, 9},
      {"second value does not fit the output", whole, whole - 1, 18},
      {"received data end inside the first header", 6, whole, 4},
      {"received data end inside the second value", whole - 1, whole, 18},
  };
  for (const Case& c : cases) {
    // The 0xEE filling makes a stray write visible in the byte loop below, since the return code 8
    // alone would not show how far the translation had written.
    std::vector<uint8_t> output(whole, 0xEE);
    EXPECT_EQ(8, Translate_JQDS_Buffer(kBigEndianEbcdic, source.data(), c.received, output.data(),
                                       c.outputSize))
        << c.name;
    for (size_t i = c.untouchedFrom; i < output.size(); ++i)
      ASSERT_EQ(0xEE, output[i]) << c.name << " byte " << i;
  }
}

TEST(TransmitForms, BuffersAndTextsAreCopiedWithTheirFields) {
  uint8_t data[4] = {1, 2, 3, 4};
  JQDS_Buffer* x = nullptr;
  // The length is the index of the last byte, so 3 means four bytes to copy. The capacity index 7
  // travels only as a field; the source here has no eight bytes to read.
  InOutBuffer_to_xmit(9, 3, 7, data, &x);
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(9u, x->word);
  EXPECT_EQ(3, x->length);
  EXPECT_EQ(7, x->capacityIndex);
  EXPECT_EQ(0, std::memcmp(data, x->data, 4));
  InOutBuffer_free_xmit(x);

  // Length -1 is the empty buffer: no byte is copied, so a null data pointer is acceptable, yet a
  // transmitted form is still made and must be freed.
  RowBuffer_to_xmit(1, -1, 99, nullptr, &x);
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(-1, x->length);
  RowBuffer_free_xmit(x);

  auto text = Text("select");
  JQDS_Text* t = nullptr;
  CountedText_to_xmit(text.get(), &t);
  ASSERT_NE(nullptr, t);
  // Unlike a buffer's length, a text's length counts characters without the NUL, hence 6 for
  // "select". The string comparison after it also proves that the NUL was copied.
  EXPECT_EQ(6, t->length);
  EXPECT_STREQ("select", t->text);
  CountedText_free_xmit(t);
}

TEST(FromTransmit, InOutBufferTranslatesEntriesFromAnotherRepresentation) {
  auto x = Received(5, 0, 0, ParseFixture(kForeignEntries));
  // The length field holds the last index, 20 for the 21 bytes of entries, and replaces the 0
  // given when the record was built.
  x->length = static_cast<int32_t>(ParseFixture(kForeignEntries).size()) - 1;
  std::vector<uint8_t> area(40, 0xEE);
  JQDS_DataBuffer buffer{0, -1, 39, area.data()};
  InOutBuffer_from_xmit(kBigEndianEbcdic, x.get(), &buffer);
  EXPECT_EQ(5u, buffer.word);
  EXPECT_EQ(x->length, buffer.length);
  const std::vector<uint8_t> local = ParseFixture(kLocalEntries);
  // Only the first 21 bytes of the 40-byte area are compared, as the rest is not part of the
  // reply.
  EXPECT_EQ(local, std::vector<uint8_t>(area.begin(), area.begin() + local.size()));
}

TEST(FromTransmit, LengthBelowZeroGivesTheCallerANewArea) {
  auto x = Received(5, -1, 99, {});
  JQDS_DataBuffer buffer{0, 0, 0, nullptr};
  InOutBuffer_from_xmit(kBigEndian, x.get(), &buffer);
  EXPECT_EQ(-1, buffer.length);
  EXPECT_EQ(99, buffer.capacityIndex);
  ASSERT_NE(nullptr, buffer.data);
  // Capacity index 99 stands for 100 bytes. Writing all of them lets a memory checker catch an
  // allocation that is one byte short.
  std::memset(buffer.data, 0, 100);  // all 100 bytes are the caller's
  // The new area belongs to the caller and goes back through the qlbds allocator.
  qlbdsfre(buffer.data, __FILE__, __LINE__);

  // A capacity no transmitted buffer could fill is not allocated.
  auto huge = Received(5, -1, 0x7FFFFFFF, {});
  // The descriptor starts with a null pointer, so the last check shows that the refusal came
  // before any area was handed over.
  JQDS_DataBuffer none{0, 0, 0, nullptr};
  EXPECT_EQ(QRP1_STC_INVALID_BOUND,
            PFM1_Run([&] { RowBuffer_from_xmit(kBigEndian, huge.get(), &none); }));
  EXPECT_EQ(nullptr, none.data);
}

// More bytes back than the caller's area holds: refused, area and descriptor unchanged.
TEST(FromTransmit, ALengthAboveTheCallersCapacityLeavesTheAreaAsItWas) {
  // Both conversions must keep the same rule. Length 8 means nine bytes against a capacity index
  // of 3, which means four. The local representation is passed so that no entry translation is
  // involved and the size check alone decides.
  for (auto fromXmit : {InOutBuffer_from_xmit, RowBuffer_from_xmit}) {
    auto x = Received(5, 8, 8, std::vector<uint8_t>(9, 0x77));
    std::vector<uint8_t> area(4, 0xEE);
    JQDS_DataBuffer buffer{3, 1, 3, area.data()};
    EXPECT_EQ(QRP1_STC_INVALID_BOUND,
              PFM1_Run([&] { fromXmit(QRP_LOCAL_DREP, x.get(), &buffer); }));
    EXPECT_EQ(3u, buffer.word);
    EXPECT_EQ(1, buffer.length);
    EXPECT_EQ(std::vector<uint8_t>(4, 0xEE), area);
  }
}

}  // namespace
