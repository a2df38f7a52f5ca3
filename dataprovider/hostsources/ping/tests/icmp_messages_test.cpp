// Echo requests against hand-written bytes, and what the examination makes of received
// datagrams: only the reply to the exchange's own request counts; late replies, other
// identifiers, other senders, cut datagrams and unrelated types do not.
#include "gnxhost_ping/icmp_messages.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qtest/hex_fixture.h"

namespace gnxhost {
namespace {

using Bytes = std::vector<uint8_t>;

in_addr V4(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address;
}
in6_addr V6(const char* text) {
  in6_addr address{};
  inet_pton(AF_INET6, text, &address);
  return address;
}

TEST(IcmpMessages, ChecksumOfRfc1071Example) {
  // The sum of the example's words is ddf2; the checksum 220d goes on the wire as 22 0d.
  Bytes data = qtest::ParseFixture("00 01 f2 03 f4 f5 f6 f7");
  uint16_t sum = QAVS_IcmpChecksum(data.data(), data.size());
  const auto* wire = reinterpret_cast<const uint8_t*>(&sum);
  EXPECT_EQ(wire[0], 0x22);
  EXPECT_EQ(wire[1], 0x0d);
  // An odd last byte is added alone, as if followed by a zero.
  Bytes odd = qtest::ParseFixture("00 01 f2");
  Bytes even = qtest::ParseFixture("00 01 f2 00");
  EXPECT_EQ(QAVS_IcmpChecksum(odd.data(), odd.size()), QAVS_IcmpChecksum(even.data(), even.size()));
}

TEST(IcmpMessages, RequestsAreByteExact) {
  // Send stamp 0x00010203 in host order (little-endian here).
  auto v4 = FormatIcmpV4Request(0x1234, 7, 0x00010203);
  EXPECT_EQ(Bytes(v4.begin(), v4.end()),
            qtest::ParseFixture(R"(08 00 b2 7f  12 34 00 07  00*4  03 02 01 00
                                   "Sarvik" 00*22)"));
  auto v6 = QAVS_FormatICMPv6Buffer(0x1234, 7, 0x00010203, V6("fd00::1"), V6("fd00::2"));
  // Identifier in host order, sequence in network order; checksum over the pseudo-header.
  EXPECT_EQ(Bytes(v6.begin(), v6.end()),
            qtest::ParseFixture(R"(80 00 1e 4f  34 12 00 07  03 02 01 00 "Sarvik" 00)"));
}

// An IPv4 header from sender to 10.0.0.1 (20 bytes, or 24 with options).
std::string Ipv4Header(const std::string& sender_hex, bool options = false) {
  return options ? "46 00 00 40 00 00 00 00 40 01 00 00 " + sender_hex + " 0a 00 00 01 01 01 01 00 "
                 : "45 00 00 40 00 00 00 00 40 01 00 00 " + sender_hex + " 0a 00 00 01 ";
}

TEST(IcmpMessages, Ipv4DatagramsCountOnlyForTheirOwnExchange) {
  const std::string target = "0a 00 00 02";
  const std::string quoted_request = "45 00 00 2c 00 00 00 00 40 01 00 00 0a 00 00 01 0a 00 00 02 ";
  struct Case {
    const char* what;
    std::string datagram;
    EchoVerdict verdict;
  } cases[] = {
      {"reply", Ipv4Header(target) + "00 00 00 00 12 34 00 07 00*4 \"Sarvik\"",
       EchoVerdict::kAnswered},
      {"reply after header options", Ipv4Header(target, true) + "00 00 00 00 12 34 00 07",
       EchoVerdict::kAnswered},
      {"own request looped back", Ipv4Header(target) + "08 00 00 00 12 34 00 07",
       EchoVerdict::kAnswered},
      {"late reply to the previous request", Ipv4Header(target) + "00 00 00 00 12 34 00 06",
       EchoVerdict::kIgnored},
      {"reply to another program", Ipv4Header(target) + "00 00 00 00 43 21 00 07",
       EchoVerdict::kIgnored},
      {"reply from another node", Ipv4Header("0a 00 00 09") + "00 00 00 00 12 34 00 07",
       EchoVerdict::kIgnored},
      {"unreachable for this request",
       Ipv4Header(target) + "03 01 00 00 00 00 00 00 " + quoted_request + "08 00 00 00 12 34 00 07",
       EchoVerdict::kUnreachable},
      {"unreachable for an earlier request",
       Ipv4Header(target) + "03 01 00 00 00 00 00 00 " + quoted_request + "08 00 00 00 12 34 00 06",
       EchoVerdict::kIgnored},
      {"unreachable quoting too little", Ipv4Header(target) + "03 01 00 00 00 00 00 00 45 00",
       EchoVerdict::kIgnored},
      {"timestamp reply", Ipv4Header(target) + "0e 00 00 00 12 34 00 07", EchoVerdict::kIgnored},
      {"echo header cut", Ipv4Header(target) + "00 00 00 00 12 34 00", EchoVerdict::kIgnored},
      {"header only", Ipv4Header(target), EchoVerdict::kIgnored},
      {"header length beyond the datagram",
       "4f 00 00 40 00 00 00 00 40 01 00 00 " + target + " 0a 00 00 01 00 00 00 00",
       EchoVerdict::kIgnored},
      {"header length below 20", "44 00 00 40 00 00 00 00 40 01 00 00 " + target + " 0a 00 00 01",
       EchoVerdict::kIgnored},
      {"not IPv4",
       "65 00 00 40 00 00 00 00 40 01 00 00 " + target + " 0a 00 00 01 00 00 00 00 12 34 00 07",
       EchoVerdict::kIgnored},
      {"empty", "", EchoVerdict::kIgnored},
  };
  EchoExchange exchange{0x1234, 7, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes datagram = qtest::ParseFixture(c.datagram);
    EXPECT_EQ(ExamineIcmpV4Datagram(datagram.data(), datagram.size(), V4("10.0.0.2"), exchange),
              c.verdict);
  }
}

TEST(IcmpMessages, PingSocketRepliesMatchOnTheSequenceNumber) {
  // The kernel has put its own identifier in: only the sequence number tells them apart.
  EchoExchange exchange{0x1234, 7, false};
  Bytes reply = qtest::ParseFixture("00 00 00 00 99 99 00 07");
  Bytes late = qtest::ParseFixture("00 00 00 00 99 99 00 06");
  EXPECT_EQ(
      ExamineIcmpV4Message(reply.data(), reply.size(), V4("10.0.0.2"), V4("10.0.0.2"), exchange),
      EchoVerdict::kAnswered);
  EXPECT_EQ(
      ExamineIcmpV4Message(late.data(), late.size(), V4("10.0.0.2"), V4("10.0.0.2"), exchange),
      EchoVerdict::kIgnored);
  EXPECT_EQ(
      ExamineIcmpV4Message(reply.data(), reply.size(), V4("10.0.0.3"), V4("10.0.0.2"), exchange),
      EchoVerdict::kIgnored);
}

TEST(IcmpMessages, Ipv6MessagesCountOnlyForTheirOwnExchange) {
  const std::string quoted_header =
      "60 00 00 00 00 13 3a 40 fd 00 00*13 01 fd 00 00*13 02 ";  // fd00::1 -> fd00::2
  struct Case {
    const char* what;
    const char* sender;
    std::string message;
    EchoVerdict verdict;
  } cases[] = {
      {"reply", "fd00::2", "81 00 00 00 34 12 00 07 03 02 01 00 \"Sarvik\" 00",
       EchoVerdict::kAnswered},
      {"reply to an earlier request", "fd00::2",
       "81 00 00 00 34 12 00 06 03 02 01 00 \"Sarvik\" 00", EchoVerdict::kIgnored},
      {"reply of another thread", "fd00::2", "81 00 00 00 35 12 00 07 03 02 01 00 \"Sarvik\" 00",
       EchoVerdict::kIgnored},
      {"reply without the text", "fd00::2", "81 00 00 00 34 12 00 07 03 02 01 00 \"Sarvix\" 00",
       EchoVerdict::kIgnored},
      {"reply cut in the text", "fd00::2", "81 00 00 00 34 12 00 07 03 02 01 00 \"Sar\"",
       EchoVerdict::kIgnored},
      {"reply from another node", "fd00::9", "81 00 00 00 34 12 00 07 03 02 01 00 \"Sarvik\" 00",
       EchoVerdict::kIgnored},
      {"own request", "fd00::2", "80 00 00 00 34 12 00 07 03 02 01 00 \"Sarvik\" 00",
       EchoVerdict::kIgnored},
      {"unreachable for this request", "fd00::2",
       "01 03 00 00 00 00 00 00 " + quoted_header +
           "80 00 00 00 34 12 00 07 03 02 01 00 \"Sarvik\" 00",
       EchoVerdict::kUnreachable},
      {"unreachable for an earlier request", "fd00::2",
       "01 03 00 00 00 00 00 00 " + quoted_header + "80 00 00 00 34 12 00 05",
       EchoVerdict::kIgnored},
      {"unreachable cut in the quote", "fd00::2", "01 03 00 00 00 00 00 00 60 00 00 00",
       EchoVerdict::kIgnored},
      {"neighbour advertisement", "fd00::2", "88 00 00 00 34 12 00 07 03 02 01 00 \"Sarvik\" 00",
       EchoVerdict::kIgnored},
      {"header cut", "fd00::2", "81 00 00 00 34 12 00", EchoVerdict::kIgnored},
  };
  EchoExchange exchange{0x1234, 7, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes message = qtest::ParseFixture(c.message);
    EXPECT_EQ(
        ExamineIcmpV6Message(message.data(), message.size(), V6(c.sender), V6("fd00::2"), exchange),
        c.verdict);
  }
}

}  // namespace
}  // namespace gnxhost
