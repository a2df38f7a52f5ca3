// SNMPv1 and SNMPv2c traps as received: the header, the PDU and the bindings, with the
// value rules that turn each binding's value into text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qavsnmp {

struct TrapBinding {
  uint8_t type = 0;
  std::string name;                  // dotted object identifier
  std::optional<std::string> value;  // none: the binding carries no value text
};

struct DecodedTrap {
  int32_t version = 0;        // 0 SNMPv1, 1 SNMPv2c
  std::string community;      // a secret: trace it masked
  std::string enterprise;     // dotted, empty when the trap has none
  uint32_t agentAddress = 0;  // network order
  int32_t generic = 0;
  int32_t specific = 0;
  uint32_t timeStamp = 0;
  bool hasBindings = false;
  std::vector<TrapBinding> bindings;
};

// Values under this enterprise keep their bytes as text (they may hold UTF-8) on SNMPv1.
inline constexpr const char* kOwnTrapEnterprise = "1.3.6.1.4.1.32473";

// A received datagram of at most 1600 bytes from sender (network order); none, with a
// trace, when it is no well-formed SNMPv1 or SNMPv2c trap.
std::optional<DecodedTrap> DecodeTrap(const uint8_t* data, size_t size, uint32_t sender);

// The text of a value by the value rules (types other than the numbers, NULL and
// IpAddress are scanned as bytes); ownText keeps non-printable bytes as they are.
std::string ValueText(uint8_t type, const uint8_t* value, size_t length, bool ownText);

}  // namespace qavsnmp
