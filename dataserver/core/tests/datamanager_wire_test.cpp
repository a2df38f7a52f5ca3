// The data-manager stand-in writes a big-endian EBCDIC server's packed areas as the wire
// description has them: its bytes against areas written by hand (names and values in
// CP037), so that the stand-in cannot share a layout mistake with the request base.
#include <gtest/gtest.h>

#include <vector>

#include "packed_area.h"
#include "packed_bytes.h"

namespace {

using datamanager::packed::BigEndianEbcdicArea;
using packed_bytes::Bytes;
using packed_bytes::Entry;
using packed_bytes::Join;

TEST(DataManagerWire, DescriptionsAsTheServerSendsThem) {
  const Bytes expected = Join({
      {0xE2, 0xD8, 0xD3, 0xC4, 0xC1, 0, 0, 0, 0x00, 0x00, 0x00, 0x60, 0x00, 0x02, 0x00, 0x02},
      Entry({0x01, 0xC4, 0x00, 0x40, 0, 0, 0, 0, 0x00, 0x01}, {0xC1}),        // 452 "A"
      Entry({0x03, 0xFE, 0x00, 0x40, 0, 0, 0, 0, 0x00, 0x02}, {0xC2, 0xC3}),  // 1022 "BC"
  });
  EXPECT_EQ(BigEndianEbcdicArea({{452, 64, "A", ""}, {1022, 64, "BC", ""}}, false), expected);
}

TEST(DataManagerWire, ValuesFollowTheEntriesWithTheirOffsets) {
  const Bytes expected = Join({
      {0xE2, 0xD8, 0xD3, 0xC4, 0xC1, 0, 0, 0, 0x00, 0x00, 0x00, 0x60, 0x00, 0x02, 0x00, 0x02},
      Entry({0x01, 0xC4, 0x00, 0x02, 0, 0, 0, 0, 0x00, 0x00}, {}),
      Entry({0x01, 0xC4, 0x00, 0x03, 0, 0, 0, 0x02, 0x00, 0x00}, {}),
      {0x81, 0x82, 0xF1, 0x40, 0xE9},  // "ab", "1 Z"
  });
  EXPECT_EQ(BigEndianEbcdicArea({{452, 0, "", "ab"}, {452, 0, "", "1 Z"}}, true), expected);
}

}  // namespace
