// Frames of the stand-in's conversations: caps, bad headers, and parsing in pieces.
#include "frames.h"

#include <gtest/gtest.h>

namespace wappc {
namespace {

// Builds the six header bytes by hand, with the length high byte first: 65536 becomes 00 01 00 00.
// Going without the library's encoder keeps an error there from hiding the same error in the
// decoder.
std::vector<uint8_t> Header(uint8_t type, uint8_t flags, uint32_t length) {
  return {type,           flags, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
          uint8_t(length)};
}

// The limits depend on the type: type 4 takes up to 65535 bytes, while type 1 takes exactly 90,
// the sum of sync level 1, mode 8, program name 64 and partner name 17.
TEST(Frames, HeadersAgainstTheirCaps) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool good;
  } cases[] = {
      {"data at the cap", Header(4, 1, 65535), true},
      {"data over the cap", Header(4, 0, 65536), false},
      {"huge length", Header(4, 0, 0xFFFFFFFF), false},
      {"allocation of the wrong size", Header(1, 0, 89), false},
      {"allocation", Header(1, 0, 90), true},
      {"refusal", Header(3, 0, 4), true},
      {"confirmed with payload", Header(5, 0, 1), false},
      {"unknown type", Header(8, 0, 0), false},
      {"type zero", Header(0, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeHeader(c.bytes.data()).has_value(), c.good);
  }
}

// The stream is 17 bytes: a header of 6 with 5 of payload, then a bare header of 6. A frame is
// therefore due after byte 11 and after byte 17, the second one without any payload byte to
// complete it.
TEST(Frames, ParsedOneByteAtATime) {
  std::vector<uint8_t> stream = Header(4, 3, 5);
  for (char c : std::string("hello")) stream.push_back(uint8_t(c));
  auto second = Header(6, 0, 0);
  stream.insert(stream.end(), second.begin(), second.end());
  FrameParser parser;
  std::vector<Frame> frames;
  for (uint8_t byte : stream) {
    // Feed returns how many bytes it consumed, and a single byte must be taken even in the middle
    // of a header.
    EXPECT_EQ(parser.Feed(&byte, 1), 1u);
    if (parser.HasFrame()) frames.push_back(parser.Take());
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].header.flags, 3);
  EXPECT_EQ(std::string(frames[0].payload.begin(), frames[0].payload.end()), "hello");
  EXPECT_EQ(frames[1].header.type, FrameType::kDeallocate);
  EXPECT_FALSE(parser.InFrame());
}

// A length of 70000 is over the 65535 cap, so the parser must fail on the header alone, before any
// payload arrives.
TEST(Frames, BadHeaderFailsTheStream) {
  auto bytes = Header(4, 0, 70000);
  FrameParser parser;
  parser.Feed(bytes.data(), bytes.size());
  EXPECT_TRUE(parser.Failed());
  EXPECT_FALSE(parser.HasFrame());
}

TEST(Frames, AllocationPayloadRoundTripAndForgeries) {
  AllocateFrame frame{1, "#ZXMOD  ", std::string("T1").append(62, ' '),
                      std::string("NETA.LUA").append(9, ' ')};
  auto payload = EncodeAllocate(frame);
  auto back = DecodeAllocate(payload.data(), payload.size());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->tp_name, frame.tp_name);
  EXPECT_EQ(back->source, frame.source);
  payload[0] = 2;  // no such sync level
  EXPECT_FALSE(DecodeAllocate(payload.data(), payload.size()).has_value());
  // Restores the valid sync level, so that the control byte is the only reason left for the second
  // refusal.
  payload[0] = 1;
  payload[20] = 0x01;  // a control byte in the program name
  EXPECT_FALSE(DecodeAllocate(payload.data(), payload.size()).has_value());
}

}  // namespace
}  // namespace wappc
