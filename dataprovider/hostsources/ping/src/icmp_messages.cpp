/*
 * Builds ICMP echo requests as byte arrays and sorts received ICMP messages into answered,
 * unreachable or ignored for one echo exchange. A request starts as a zeroed buffer, is filled
 * field by field and gets its checksum last. On receipt, an IPv4 datagram first has its IP header
 * measured and removed, then takes the same path as a bare ICMP message; IPv6 messages are
 * examined without an IP header in front. The functions share no state, and each length is checked
 * before the bytes it covers are read.
 */
#include "gnxhost_ping/icmp_messages.h"

#include <cstring>
#include <vector>

#include "gnxhost_runtime/trace.h"
#include "qfn/bytes.h"
#include "qicmp/icmp_socket.h"

namespace gnxhost {
namespace {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kUnreachable = 3;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kV6Unreachable = 1;
constexpr uint8_t kV6EchoRequest = 128;
constexpr uint8_t kV6EchoReply = 129;
constexpr size_t kEchoHeaderSize = 8;
constexpr size_t kIpv4MinimumHeader = 20;
constexpr size_t kIpv6HeaderSize = 40;
constexpr uint8_t kProtocolIcmp = 1;
constexpr uint8_t kProtocolIcmpV6 = 58;

// Native-order copies for the fields the request keeps in host order.
void StoreHost16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof value); }
void StoreHost32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }
uint16_t LoadHost16(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The identifier and sequence number of an echo header (8 bytes at header).
bool CarriesV4Exchange(const uint8_t* header, const EchoExchange& exchange) {
  // With match_identifier off the sequence number alone decides, so two exchanges that use the
  // same sequence cannot be told apart here.
  return (!exchange.match_identifier || qfn::LoadBE16(header + 4) == exchange.identifier) &&
         qfn::LoadBE16(header + 6) == exchange.sequence;
}
// The IPv6 request stores its identifier in host order, so it must be read back in host order. On
// a little-endian machine 0x1234 travels as 34 12, and a big-endian load would give 0x3412 and
// never match.
bool CarriesV6Exchange(const uint8_t* header, const EchoExchange& exchange) {
  return (!exchange.match_identifier || LoadHost16(header + 4) == exchange.identifier) &&
         qfn::LoadBE16(header + 6) == exchange.sequence;
}

// An unreachable message quotes the IPv4 header and the first 8 bytes of the datagram it
// is about: it belongs to this exchange only when that was this exchange's request.
bool QuotesV4Request(const uint8_t* quote, size_t size, const in_addr& target,
                     const EchoExchange& exchange) {
  if (size < kIpv4MinimumHeader || (quote[0] >> 4) != 4) return false;
  // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes, and 0x46
  // gives 24 because of options.
  size_t header = static_cast<size_t>(quote[0] & 0x0f) * 4;
  // A length field below 5 words is malformed. The second test makes sure that all eight bytes of
  // the quoted echo header are present before they are read.
  if (header < kIpv4MinimumHeader || size < header + kEchoHeaderSize) return false;
  // Byte 9 is the protocol and bytes 16 to 19 are the destination. The quote is the request as it
  // was sent, so the target appears as destination, not as source.
  if (quote[9] != kProtocolIcmp || std::memcmp(quote + 16, &target.s_addr, 4) != 0) return false;
  const uint8_t* echo = quote + header;
  return echo[0] == kEchoRequest && CarriesV4Exchange(echo, exchange);
}

}  // namespace

uint16_t QAVS_IcmpChecksum(const uint8_t* bytes, size_t count) {
  return qicmp::InternetChecksum(bytes, count);
}

// Identifier and sequence go out in network order, while the stamp is copied in host order. Bytes
// 8 to 11 stay zero, the stamp takes 12 to 15 and the text starts at 16.
std::array<uint8_t, kIcmpV4RequestSize> FormatIcmpV4Request(uint16_t identifier, uint16_t sequence,
                                                            uint32_t stamp) {
  std::array<uint8_t, kIcmpV4RequestSize> request{};
  request[0] = kEchoRequest;
  qfn::StoreBE16(request.data() + 4, identifier);
  qfn::StoreBE16(request.data() + 6, sequence);
  StoreHost32(request.data() + 12, stamp);
  std::memcpy(request.data() + 16, kEchoText, kEchoTextSize);
  // This must come last: the sum covers the whole message, with the checksum field itself still
  // zero from the initialisation. The result is stored as returned, without a byte swap.
  StoreHost16(request.data() + 2, QAVS_IcmpChecksum(request.data(), request.size()));
  return request;
}

// Both addresses are needed because the ICMPv6 checksum covers them; a request formatted for one
// source address is not valid from another. The stamp sits at byte 8 here and the text at 12, four
// bytes earlier than in the IPv4 request.
std::array<uint8_t, kIcmpV6RequestSize> QAVS_FormatICMPv6Buffer(uint16_t identifier,
                                                                uint16_t sequence, uint32_t stamp,
                                                                const in6_addr& source,
                                                                const in6_addr& target) {
  std::array<uint8_t, kIcmpV6RequestSize> request{};
  request[0] = kV6EchoRequest;
  StoreHost16(request.data() + 4, identifier);
  qfn::StoreBE16(request.data() + 6, sequence);
  StoreHost32(request.data() + 8, stamp);
  std::memcpy(request.data() + 12, kEchoText, kEchoTextSize);
  // The pseudo-header of RFC 2460 section 8.1, then the message with its checksum 0.
  std::array<uint8_t, kIpv6HeaderSize + kIcmpV6RequestSize> sum_buffer{};
  std::memcpy(sum_buffer.data(), &source, 16);
  std::memcpy(sum_buffer.data() + 16, &target, 16);
  // The message length fills bytes 32 to 35. Bytes 36 to 38 remain zero, and the next-header value
  // goes in byte 39, which completes the 40 bytes.
  qfn::StoreBE32(sum_buffer.data() + 32, kIcmpV6RequestSize);
  sum_buffer[39] = kProtocolIcmpV6;
  std::memcpy(sum_buffer.data() + kIpv6HeaderSize, request.data(), request.size());
  StoreHost16(request.data() + 2, QAVS_IcmpChecksum(sum_buffer.data(), sum_buffer.size()));
  return request;
}

EchoVerdict ExamineIcmpV4Message(const uint8_t* message, size_t size, const in_addr& sender,
                                 const in_addr& target, const EchoExchange& exchange) {
  GNX_TRACE_BLOCK();
  // This test comes before the type is looked at, so it holds for unreachable reports as well as
  // for replies.
  if (sender.s_addr != target.s_addr) {
    GNX_TRACE(trace::kDetail, "Unexpected ICMP reply from another node, %zu bytes\n", size);
    return EchoVerdict::kIgnored;
  }
  // The identifier ends at byte 5 and the sequence at byte 7, so a 7-byte message is dropped
  // before either is read.
  if (size < kEchoHeaderSize) return EchoVerdict::kIgnored;
  GNX_TRACE(trace::kDetail, "Examining type %d id %d\n", message[0], qfn::LoadBE16(message + 4));
  switch (message[0]) {
    case kEchoReply:
    case kEchoRequest:  // to the own address the request itself may come first
      return CarriesV4Exchange(message, exchange) ? EchoVerdict::kAnswered : EchoVerdict::kIgnored;
    case kUnreachable:
      // The quoted datagram starts after the 8-byte ICMP header. The subtraction cannot wrap,
      // because shorter messages have already been ignored.
      if (!QuotesV4Request(message + kEchoHeaderSize, size - kEchoHeaderSize, target, exchange))
        return EchoVerdict::kIgnored;
      GNX_TRACE(trace::kDetail, "Node is unreachable, type subcode: %02X\n", message[1]);
      return EchoVerdict::kUnreachable;
    default:
      GNX_TRACE(trace::kError,
                ">>> Received invalid reply type %d is not a valid ICMP reply, ignoring\n",
                message[0]);
      return EchoVerdict::kIgnored;
  }
}

EchoVerdict ExamineIcmpV4Datagram(const uint8_t* datagram, size_t size, const in_addr& target,
                                  const EchoExchange& exchange) {
  if (size < kIpv4MinimumHeader || (datagram[0] >> 4) != 4) return EchoVerdict::kIgnored;
  size_t header = static_cast<size_t>(datagram[0] & 0x0f) * 4;
  // A datagram that ends right after its IP header passes this test with 0 bytes left, and the
  // message check then ignores it.
  if (header < kIpv4MinimumHeader || size < header) return EchoVerdict::kIgnored;
  in_addr sender{};
  // The source address is at byte 12 and stays in network order, as in_addr expects. Copying it
  // avoids an unaligned read.
  std::memcpy(&sender.s_addr, datagram + 12, 4);
  return ExamineIcmpV4Message(datagram + header, size - header, sender, target, exchange);
}

EchoVerdict ExamineIcmpV6Message(const uint8_t* message, size_t size, const in6_addr& sender,
                                 const in6_addr& target, const EchoExchange& exchange) {
  GNX_TRACE_BLOCK();
  if (std::memcmp(&sender, &target, sizeof sender) != 0) {
    GNX_TRACE(trace::kDetail, "Unexpected reply from another node, %zu bytes\n", size);
    return EchoVerdict::kIgnored;
  }
  if (size < kEchoHeaderSize) return EchoVerdict::kIgnored;
  GNX_TRACE(trace::kDetail, "Examining type %d id %d\n", message[0], LoadHost16(message + 4));
  switch (message[0]) {
    // The text is checked before the identifier and sequence, so a reply with matching numbers but
    // other data is ignored. The size test runs first and keeps the comparison inside the message.
    case kV6EchoReply:
      // The reply echoes the request's data: the send time, then the text.
      if (size < 12 + kEchoTextSize || std::memcmp(message + 12, kEchoText, kEchoTextSize) != 0) {
        GNX_TRACE(trace::kDetail,
                  "Reply doesn't contain EchoRequest string, trying another receive...\n");
        return EchoVerdict::kIgnored;
      }
      return CarriesV6Exchange(message, exchange) ? EchoVerdict::kAnswered : EchoVerdict::kIgnored;
    case kV6Unreachable: {
      // The quoted IPv6 header of the request, then the request itself.
      const uint8_t* quote = message + kEchoHeaderSize;
      size_t left = size - kEchoHeaderSize;
      if (left < kIpv6HeaderSize + kEchoHeaderSize || (quote[0] >> 4) != 6 ||
          quote[6] != kProtocolIcmpV6 || std::memcmp(quote + 24, &target, 16) != 0)
        return EchoVerdict::kIgnored;
      // The IPv6 header has a fixed size, so no length field is consulted. A quote with extension
      // headers between the two has another next-header value and was rejected above.
      const uint8_t* echo = quote + kIpv6HeaderSize;
      if (echo[0] != kV6EchoRequest || !CarriesV6Exchange(echo, exchange))
        return EchoVerdict::kIgnored;
      GNX_TRACE(trace::kDetail, "Node is unreachable, type subcode: %02X\n", message[1]);
      return EchoVerdict::kUnreachable;
    }
    default:
      // The own request (type 128) included: to the own address the stack answers it.
      GNX_TRACE(trace::kError,
                ">>> Received invalid reply type %d is not a valid ICMP reply, ignoring\n",
                message[0]);
      return EchoVerdict::kIgnored;
  }
}

}  // namespace gnxhost
