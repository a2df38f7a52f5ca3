// Fuzz entry of the examination of received ICMP datagrams: a mutated datagram is examined
// as an IPv4 datagram with its header, as an ICMP message of a ping socket and as an ICMPv6
// message, all for the same exchange. An answer needs the exchange's sequence number at
// offset 6 of the echo header the verdict rests on.
//
// Input: the datagram as received from the target 10.0.0.2 / fd00::2 for the exchange of
// identifier 0x1234 and sequence 7.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gnxhost_ping/icmp_messages.h"
#include "qfuzz/silent_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  in_addr target{};
  inet_pton(AF_INET, "10.0.0.2", &target);
  in6_addr target6{};
  inet_pton(AF_INET6, "fd00::2", &target6);
  gnxhost::EchoExchange exchange;
  exchange.identifier = 0x1234;
  exchange.sequence = 7;
  using gnxhost::EchoVerdict;
  if (gnxhost::ExamineIcmpV4Datagram(data, size, target, exchange) == EchoVerdict::kAnswered) {
    size_t header = static_cast<size_t>(data[0] & 0x0f) * 4;
    if (size < header + 8 || data[header + 6] != 0 || data[header + 7] != 7) std::abort();
  }
  if (gnxhost::ExamineIcmpV4Message(data, size, target, target, exchange) ==
          EchoVerdict::kAnswered &&
      (size < 8 || data[7] != 7))
    std::abort();
  if (gnxhost::ExamineIcmpV6Message(data, size, target6, target6, exchange) ==
          EchoVerdict::kAnswered &&
      (size < 18 || data[0] != 129 || data[7] != 7))
    std::abort();
  exchange.match_identifier = false;
  gnxhost::ExamineIcmpV4Message(data, size, target, target, exchange);
  gnxhost::ExamineIcmpV6Message(data, size, target6, target6, exchange);
  return 0;
}
