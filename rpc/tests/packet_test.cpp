// The packet header: the inbound checks, conversion of a big-endian sender's
// header against byte fixtures, status words, names, and what a send puts on
// the wire.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "internal.h"
#include "packet_header.h"
#include "qtest/free_port.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One request header with a 4-byte body, as a little-endian sender writes it.
const Bytes kLittle = {
    0x04, 0x00, 0x20, 0x00, 0x10, 0x00, 0x00, 0x00,                          // 0
    0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c,  // 8 object
    0x0d, 0x0e, 0x0f, 0x10,                                                  //
    0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,  // 24 interface
    0xcc, 0xdd, 0xee, 0xff,                                                  //
    0xdd, 0xcc, 0xbb, 0xaa, 0xff, 0xee, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,  // 40 activity
    0x07, 0x08, 0x09, 0x0a,                                                  //
    0x44, 0x33, 0x22, 0x11, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,  // 56 boot, vers, seq
    0x03, 0x00, 0xff, 0xff, 0x02, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,  // 68 op..reserved
    0xde, 0xad, 0xbe, 0xef};                                                 // body
// The same packet from a big-endian sender.
const Bytes kBig = {
    0x04, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00,                          //
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c,  //
    0x0d, 0x0e, 0x0f, 0x10,                                                  //
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,  //
    0xcc, 0xdd, 0xee, 0xff,                                                  //
    0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,  //
    0x07, 0x08, 0x09, 0x0a,                                                  //
    0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07,  //
    0x00, 0x03, 0xff, 0xff, 0x01, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,  //
    0xde, 0xad, 0xbe, 0xef};

TEST(RpcPacketHeader, BigEndianHeaderIsConvertedFieldByField) {
  // The check converts the header in place, so it gets a copy and the shared fixture stays
  // unchanged.
  Bytes big = kBig;
  ASSERT_EQ(0u, QRPR0_InboundPacket(nullptr, big.data(), static_cast<uint32_t>(big.size()), nullptr));
  Bytes expected = kLittle;
  // Apart from this byte the result equals the little-endian packet, body included. Nothing in the
  // header marks it as converted, and the byte still tells how the body is to be read.
  expected[4] = 0x00;  // the sender's representation stays
  EXPECT_EQ(expected, big);
  using namespace qrp::hdr;
  EXPECT_EQ(0x11223344u, U32(big.data(), kBootTime));
  EXPECT_EQ(7u, Sequence(big.data()));
  EXPECT_EQ(0x0102u, U16(big.data(), kActHint));
  uuid__t activity = GetUUID(big.data(), kActivity);
  // Of a UUID just the leading 32-bit and 16-bit fields are swapped; the bytes after them have the
  // same order in both fixtures.
  EXPECT_EQ(0xaabbccddu, activity.time_high);
  EXPECT_EQ(0xeeffu, activity.time_low);
  EXPECT_EQ(0u, DrepWord(big.data()));
}

TEST(RpcPacketHeader, LittleEndianHeaderIsLeftAlone) {
  Bytes little = kLittle;
  ASSERT_EQ(0u, QRPR0_InboundPacket(nullptr, little.data(), static_cast<uint32_t>(little.size()), nullptr));
  EXPECT_EQ(kLittle, little);
  // The word is 1 for a sender with 0x10 in byte 4 and 0 for one with 0x00, as in the test above.
  EXPECT_EQ(1u, qrp::hdr::DrepWord(little.data()));
}

// body is the length the header claims, received the number of bytes that arrived; the two are set
// apart so that they can disagree.
struct CheckCase {
  const char* name;
  uint8_t version, type;
  uint16_t body;
  uint32_t received;
  status__t expected;
};

TEST(RpcPacketHeader, InboundChecksInOrder) {
  // The header takes 80 bytes, so 79 is too short, and a claimed body of 10 needs 90, one more
  // than the 89 received. Type 10 is the last one accepted. With version and type both wrong, the
  // version is the one reported.
  const CheckCase cases[] = {
      {"bare header", 4, 0, 0, 80, 0},
      {"one byte short", 4, 0, 0, 79, QRP1_STC_BADPACKETLENGTH},
      {"body longer than received", 4, 2, 10, 89, QRP1_STC_BADPACKETLENGTH},
      {"quack", 4, 10, 0, 80, 0},
      {"type 11", 4, 11, 0, 80, QRP1_STC_BADPACKETTYPE},
      {"version before type", 5, 11, 0, 80, QRP1_STC_BADPACKETVERSION},
      {"nothing", 4, 0, 0, 1, QRP1_STC_BADPACKETLENGTH},
  };
  for (const CheckCase& c : cases) {
    // The buffer is larger than any received count in the table, so a check that reads header
    // fields stays inside it even for the one-byte case.
    Bytes p(128, 0);
    p[0] = c.version;
    p[1] = c.type;
    // Marks the sender as little-endian so that the body length set below is taken as it stands;
    // otherwise 10 would be read as 0x0a00, which is 2560.
    p[4] = 0x10;
    qrp::hdr::SetU16(p.data(), qrp::hdr::kBodyLength, c.body);
    EXPECT_EQ(c.expected, QRPR0_InboundPacket(nullptr, p.data(), c.received, nullptr)) << c.name;
  }
}

TEST(RpcPacketHeader, NamesOfPacketTypes) {
  const char* names[] = {"request", "ping", "response", "fault", "working", "nocall",
                         "reject",  "ack",  "quit",     "fack",  "quack"};
  // The array index is the packet type itself, so the order of the names is part of what is
  // tested. 11, the first number past the end, must give a fixed text and not read beyond the
  // table.
  for (uint32_t t = 0; t < 11; ++t) EXPECT_STREQ(names[t], QRPR0_PacketName(t));
  EXPECT_STREQ("unknown", QRPR0_PacketName(11));
}

TEST(RpcPacketHeader, StatusWordFollowsTheSendersOrder) {
  // 80 bytes of header and a 4-byte status word as the body.
  Bytes p(84, 0);
  p[4] = 0x00;
  // Big-endian bytes, most significant first: 1C 01 00 01 reads as 0x1C010001.
  p[80] = 0x1C, p[81] = 0x01, p[82] = 0x00, p[83] = 0x01;
  status__t st = 0;
  QRPR0_GetPacketStatus(p.data(), &st);
  EXPECT_EQ(QRP1_STC_COMM_FAILURE, st);
  p[4] = 0x10;
  // Writing follows byte 4 as well. With 0x10 there the least significant byte goes first, so
  // 0x1C010003 is stored as 03 00 01 1C.
  QRPR0_SetPacketStatus(p.data(), QRP1_STC_UNK_IF);
  EXPECT_EQ((Bytes{0x03, 0x00, 0x01, 0x1C}), Bytes(p.begin() + 80, p.end()));
  QRPR0_GetPacketStatus(p.data(), &st);
  EXPECT_EQ(QRP1_STC_UNK_IF, st);
}

TEST(RpcPacketSend, LocalRepresentationAndForwardingInformation) {
  // A plain datagram socket plays the receiver, so the test sees the exact bytes sent, with no
  // runtime in between.
  qtest::LoopbackSocket peer = qtest::BindLoopback(SOCK_DGRAM);
  ASSERT_GE(peer.fd, 0);
  int fd = peer.fd;
  uint8_t address[104];
  uint32_t address_length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, peer.port, address, &address_length, &st);
  ASSERT_EQ(0u, st);
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(0u, QTR1_Call(&circuit, address, address_length, 0));
  // Header, a body of 100 bytes and 112 bytes of forwarding information behind it.
  Bytes p(80 + 100 + 112, 0xAB);
  // The header starts with a big-endian sender's representation, so the value checked after the
  // receive must have been set by the send.
  memcpy(p.data(), kBig.data(), 80);
  p[qrp::hdr::kFlags] = qrp::hdr::kForwarded;
  // The copied header still claims a body of 4 bytes, so the length has to be set again to match
  // the buffer.
  qrp::hdr::SetU16(p.data(), qrp::hdr::kBodyLength, 100);
  ASSERT_EQ(0u, QRPR0_Send(circuit, p.data(), nullptr));
  uint8_t received[1024];
  ssize_t n = recv(fd, received, sizeof received, 0);
  // 80 + 100 + 112 = 292: with the forwarded flag set, the send adds the 112 bytes that the body
  // length does not count.
  EXPECT_EQ(292, n);
  // Bytes 4 to 7 now hold the local representation, 0x10 followed by zeros, in place of the 0x00
  // from the fixture.
  EXPECT_EQ((Bytes{0x10, 0, 0, 0}), Bytes(received + 4, received + 8));
  QTR1_Drop(circuit);
  close(fd);
}

}  // namespace
