// Node checks without a network: the echo request's bytes, the readers of replies from a
// raw socket and from the ICMP daemon, and the record of each answer.
#include "icmp_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "discovery_fixture.h"
#include "qtest/hex_fixture.h"

namespace {

using namespace qavsnmp::testing;
using Bytes = std::vector<uint8_t>;

// RFC 1071 written out here: the sum of the 16-bit words of a message whose checksum is
// in place is all ones.
uint16_t Fold(const Bytes& bytes) {
  // Wide enough to collect the carries, which the loop below adds back into the low 16 bits:
  // 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF. A last odd byte would be left out, but the request has an
  // even length.
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

TEST(IcmpCheckTest, EchoRequestOfFortyFourBytes) {
  Bytes request(qavsnmp::kEchoRequestLength);
  qavsnmp::FormatEchoRequest(request.data(), 0x0205, 0x11223344, 0x0A0B0C0D);
  // The bytes as a little-endian host lays them out: identifier 0x0205 appears as 05 02. Eight
  // header bytes, two 4-byte values, eight characters and 20 zeros make 44.
  Bytes expected = qtest::ParseFixture(
      "08 00 00 00  05 02  00 00  44 33 22 11  0D 0C 0B 0A  \"Quendal \"  00*20");
  // The checksum is taken over from the request so that the comparison covers the other bytes;
  // Fold checks it separately below.
  expected[2] = request[2];
  expected[3] = request[3];
  EXPECT_EQ(request, expected) << "identifier, thread id and time in host order";
  EXPECT_EQ(Fold(request), 0xFFFF) << "a valid checksum";
}

// Fills in only the version and length byte and the source address at offset 12; the rest of the
// header stays zero. With 7 header words the first byte is 0x47 and the ICMP part starts at offset
// 28.
Bytes Ipv4(uint8_t headerWords, const char* source, const Bytes& icmp) {
  Bytes datagram(headerWords * 4u, 0);
  datagram[0] = static_cast<uint8_t>(0x40 | headerWords);
  uint32_t address = Ip(source);
  memcpy(datagram.data() + 12, &address, 4);
  datagram.insert(datagram.end(), icmp.begin(), icmp.end());
  return datagram;
}

TEST(IcmpCheckTest, RawRepliesByCase) {
  Bytes echo(qavsnmp::kEchoRequestLength);
  qavsnmp::FormatEchoRequest(echo.data(), 7, 4242, 1000);
  Bytes reply = echo;
  // Turns the request into an echo reply. The checksum still belongs to type 8, so the reader is
  // expected to accept the message without comparing it.
  reply[0] = 0;
  std::optional<qavsnmp::EchoReply> plain =
      qavsnmp::ReadRawReply(Ipv4(5, "10.1.1.7", reply).data(), 20 + reply.size());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->type, 0);
  EXPECT_EQ(plain->identifier, 7);
  EXPECT_EQ(plain->threadId, 4242u);
  EXPECT_EQ(plain->sentMs, 1000u);
  EXPECT_EQ(plain->source, Ip("10.1.1.7"));
  // Two extra header words move the ICMP part from offset 20 to 28; a reader with a fixed offset
  // would find zeros for the identifier.
  Bytes withOptions = Ipv4(7, "10.1.1.8", reply);
  std::optional<qavsnmp::EchoReply> optioned =
      qavsnmp::ReadRawReply(withOptions.data(), withOptions.size());
  ASSERT_TRUE(optioned) << "the header's length comes from the header";
  EXPECT_EQ(optioned->identifier, 7);
  EXPECT_EQ(optioned->threadId, 4242u);
  // An unreachable quotes the request after its own header.
  Bytes quoted = Ipv4(5, "10.1.1.9", echo);
  // Type 3, code 1 and the rest of an 8-byte header. The quoted datagram follows, so the
  // identifier and thread id have to be read from the request inside it, at offset 20 + 8 + 20 =
  // 48.
  Bytes unreachable = {3, 1, 0, 0, 0, 0, 0, 0};
  unreachable.insert(unreachable.end(), quoted.begin(), quoted.end());
  Bytes outer = Ipv4(5, "10.1.1.1", unreachable);
  std::optional<qavsnmp::EchoReply> refused = qavsnmp::ReadRawReply(outer.data(), outer.size());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->type, 3);
  EXPECT_EQ(refused->identifier, 7);
  EXPECT_EQ(refused->threadId, 4242u);
  // Nothing at all, one byte short of the 20-byte IP header, and one byte short of the 8-byte ICMP
  // header behind it.
  for (size_t cut : {size_t{0}, size_t{19}, size_t{27}}) {
    Bytes shortened(outer.begin(), outer.begin() + static_cast<long>(cut));
    EXPECT_FALSE(qavsnmp::ReadRawReply(shortened.data(), shortened.size())) << cut;
  }
  Bytes bad = Ipv4(5, "10.1.1.7", reply);
  bad[0] = 0x42;  // a header length below 20
  EXPECT_FALSE(qavsnmp::ReadRawReply(bad.data(), bad.size()));
}

TEST(IcmpCheckTest, DaemonReplies) {
  struct Case {
    const char* text;
    bool valid;
    int sequence, time;
  };
  // A reply needs both numbers, sequence first. A negative time is still a valid reply at this
  // level, and it is left to the caller to judge it.
  const Case cases[] = {{"5 12", true, 5, 12}, {"5 -3", true, 5, -3}, {"12", false, 0, 0},
                        {"x 1", false, 0, 0},  {"", false, 0, 0},     {"4 ", false, 0, 0}};
  for (const Case& c : cases) {
    auto reply = qavsnmp::ReadDaemonReply(c.text, strlen(c.text));
    ASSERT_EQ(reply.has_value(), c.valid) << c.text;
    if (c.valid) EXPECT_EQ(*reply, std::make_pair(c.sequence, c.time)) << c.text;
  }
  std::string longer(81, '1');
  EXPECT_FALSE(qavsnmp::ReadDaemonReply(longer.data(), longer.size()));
}

TEST(IcmpCheckTest, AnswersRecordedInTheEntry) {
  DiscoveryFixture fixture;
  NetworkEntry* entry = fixture.AddNetwork("10.50.1.0", nullptr);
  // Two answers from one host: the minimum and maximum span both, the current time is the later
  // one, and the host is counted once.
  QAVS_UpdateResponseTimeStatus(entry, 5, 40);
  QAVS_UpdateResponseTimeStatus(entry, 5, 10);
  EXPECT_EQ(entry->NodeStat[5], 'A');
  EXPECT_EQ(entry->NodeCount, 1);
  EXPECT_EQ(entry->NodeMinTime[5], 10);
  EXPECT_EQ(entry->NodeMaxTime[5], 40);
  EXPECT_EQ(entry->NodeCurTime[5], 10);
  EXPECT_EQ(entry->NodeCurTime[0], 10) << "the network's latest time";
  // Set by hand, without touching NodeCount, so the count of 1 still comes from host 5 alone.
  entry->NodeStat[6] = 'U';
  QAVS_UpdateResponseTimeStatus(entry, 6, 3);
  EXPECT_EQ(entry->NodeStat[6], 'A');
  EXPECT_EQ(entry->NodeCount, 1) << "an unreachable host answering counts no second time";
  // Beyond the slots of the network, so slot 0 takes the time and no host is marked for it.
  QAVS_UpdateResponseTimeStatus(entry, 300, 8);
  EXPECT_EQ(entry->NodeCurTime[0], 8) << "host 300 is recorded as host 0";
  EXPECT_EQ(entry->NodeMinTime[0], 8);
  // Times are kept in 16 bits, so 70000 is stored as 70000 - 65536 = 4464.
  QAVS_UpdateResponseTimeStatus(entry, 7, 70000);
  EXPECT_EQ(entry->NodeCurTime[7], static_cast<uint16_t>(70000)) << "16 bits";
  // This mask leaves host numbers 0 to 7, which puts host 9 outside.
  NetworkEntry* small = fixture.AddNetwork("10.50.2.0", "255.255.255.248");
  QAVS_UpdateResponseTimeStatus(small, 9, 5);
  EXPECT_EQ(small->NodeCurTime[0], 5) << "a host outside the mask is host 0";
  // The state is tested with a host that has already answered, so the 0 comes from the exclusion
  // and not from an unknown address.
  entry->ManagementState = QAVS_NET_EXCLUDED;
  EXPECT_EQ(QAVS_CheckActiveNode(Ip("10.50.1.5"), 0, 0, entry, nullptr, 100, 0), 0) << "excluded";
}

}  // namespace
