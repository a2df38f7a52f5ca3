// ICMP echo requests as the ping source sends them, and the examination of what comes
// back. Requests carry the identifier and sequence number of their own exchange; a
// datagram counts only when it answers that exchange, so a late reply to an earlier
// request, a reply to another program or unrelated ICMP traffic is ignored.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace gnxhost {

inline constexpr size_t kIcmpV4RequestSize = 44;
inline constexpr size_t kIcmpV6RequestSize = 19;
// The text every request carries after its send time.
inline constexpr char kEchoText[] = "Sarvik";
inline constexpr size_t kEchoTextSize = 6;

// The Internet checksum (RFC 1071) of count bytes: 16-bit words in memory order, an odd
// last byte added alone, the carries folded, the sum inverted. Stored in memory order it
// is the on-wire checksum.
uint16_t QAVS_IcmpChecksum(const uint8_t* bytes, size_t count);

// The 44-byte IPv4 echo request: type 8, checksum, identifier and sequence number (network
// order), the send stamp at offset 12 (host order), "Sarvik" at 16, zeros to the end.
std::array<uint8_t, kIcmpV4RequestSize> FormatIcmpV4Request(uint16_t identifier, uint16_t sequence,
                                                            uint32_t stamp);
// The 19-byte ICMPv6 echo request: type 128, checksum over the pseudo-header of source and
// target, identifier (host order), sequence number (network order), the send stamp at
// offset 8 (host order), "Sarvik" at 12, one zero.
std::array<uint8_t, kIcmpV6RequestSize> QAVS_FormatICMPv6Buffer(uint16_t identifier,
                                                                uint16_t sequence, uint32_t stamp,
                                                                const in6_addr& source,
                                                                const in6_addr& target);

// What a received datagram means for the exchange waiting on it.
enum class EchoVerdict {
  kIgnored,      // not about this exchange (other sender, other request, other type)
  kAnswered,     // the echo reply (or, to the own address, the request itself)
  kUnreachable,  // destination unreachable for this exchange's request
};

// The request an exchange waits on.
struct EchoExchange {
  uint16_t identifier = 0;
  uint16_t sequence = 0;
  // A ping socket's kernel puts its own identifier into requests and passes on only the
  // replies that carry it: then the sequence number alone tells the exchanges apart.
  bool match_identifier = true;
};

// An IPv4 datagram from a raw ICMP socket: the IPv4 header, then the ICMP message; the
// sender is the header's source address. target is in network order.
EchoVerdict ExamineIcmpV4Datagram(const uint8_t* datagram, size_t size, const in_addr& target,
                                  const EchoExchange& exchange);
// An ICMP message without IP header (a ping socket), from sender.
EchoVerdict ExamineIcmpV4Message(const uint8_t* message, size_t size, const in_addr& sender,
                                 const in_addr& target, const EchoExchange& exchange);
// An ICMPv6 message (the stack strips the IPv6 header) from sender.
EchoVerdict ExamineIcmpV6Message(const uint8_t* message, size_t size, const in6_addr& sender,
                                 const in6_addr& target, const EchoExchange& exchange);

}  // namespace gnxhost
