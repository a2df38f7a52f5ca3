// The relay's rewrite of the runtime's answers, against hand-written headers: a response and
// a fault leave in the sender's representation (a fault's status word too), anything else
// and an answer already in another representation pass unchanged.
#include "relay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtest/hex_fixture.h"
#include "wire.h"

namespace {

// A response header as this host's runtime writes it, with the packet type at byte 1.
std::vector<uint8_t> Header(uint8_t type) {
  std::vector<uint8_t> bytes = qtest::ParseFixture(R"x(
      04 02 A0 00  10 00 00 00
      11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00
      A2 B9 21 6F 62 EB 00 00 02 C6 D2 23 0C 00 00 00
      01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10
      78 56 34 12  83 00 00 00  05 00 00 00
      02 00 FF FF FE FF 04 00 00 00 00 00
      0F 00 01 1C)x");
  bytes[1] = type;
  return bytes;
}

// The same big-endian, its representation byte and its body's status word as given.
std::vector<uint8_t> BigEndian(uint8_t type, uint8_t representation, bool status_swapped) {
  std::vector<uint8_t> bytes = qtest::ParseFixture(R"x(
      04 02 A0 00  00 00 00 00
      44 33 22 11 66 55 77 88 99 AA BB CC DD EE FF 00
      6F 21 B9 A2 EB 62 00 00 02 C6 D2 23 0C 00 00 00
      04 03 02 01 06 05 07 08 09 0A 0B 0C 0D 0E 0F 10
      12 34 56 78  00 00 00 83  00 00 00 05
      00 02 FF FF FF FE 00 04 00 00 00 00
      0F 00 01 1C)x");
  bytes[1] = type;
  bytes[4] = representation;
  if (status_swapped) {
    bytes[80] = 0x1C;
    bytes[81] = 0x01;
    bytes[82] = 0x00;
    bytes[83] = 0x0F;
  }
  return bytes;
}

TEST(WarehouseRelay, AnswersLeaveInTheSendersRepresentation) {
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    uint32_t representation;
    std::vector<uint8_t> sent;
  };
  const Case cases[] = {
      {"response, big-endian ASCII", Header(2), monitor::kBigAscii, BigEndian(2, 0x00, false)},
      {"response, EBCDIC", Header(2), monitor::kBigEbcdic, BigEndian(2, 0x01, false)},
      {"fault and its status", Header(3), monitor::kBigAscii, BigEndian(3, 0x00, true)},
      {"request (a call back to the client)", Header(0), monitor::kBigAscii, Header(0)},
      {"acknowledgement", Header(7), monitor::kBigEbcdic, Header(7)},
      {"already big-endian", BigEndian(2, 0x00, false), monitor::kBigEbcdic,
       BigEndian(2, 0x00, false)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> packet = c.packet;
    proxy::ToSenderHeader(packet.data(), packet.size(), c.representation);
    EXPECT_EQ(c.sent, packet) << c.name;
  }
  // A datagram shorter than a header is left alone.
  const std::vector<uint8_t> whole = Header(2);
  std::vector<uint8_t> short_packet(whole.begin(), whole.begin() + 40);
  std::vector<uint8_t> before = short_packet;
  proxy::ToSenderHeader(short_packet.data(), short_packet.size(), monitor::kBigAscii);
  EXPECT_EQ(before, short_packet);
}

}  // namespace
