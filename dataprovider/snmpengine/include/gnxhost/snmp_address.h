// Transport addresses of SNMP peers and the host's address helpers.
#pragma once

#include <cstdint>

namespace gnxhost {

enum : uint32_t { SNMP_FAMILY_NONE = 0, SNMP_FAMILY_IPV4 = 1, SNMP_FAMILY_IPV6 = 2 };

struct snmpTransportAddress {
  uint32_t family;
  uint8_t address[16];  // IPv4 in the first four octets
};

// Transport domains of a peer address.
enum : uint32_t {
  SNMP_TDOMAIN_UDP = 1,
  SNMP_TDOMAIN_TCP = 6,
  SNMP_TDOMAIN_LOCAL_11 = 11,
  SNMP_TDOMAIN_LOCAL_13 = 13,
  SNMP_TDOMAIN_UDP_IPV4 = 14,
  SNMP_TDOMAIN_UDP_IPV6 = 15,
};

struct snmpTDomainAddress {
  uint32_t domain;
  snmpTransportAddress address;
  uint16_t port;
};

// Numeric text of an address, in a buffer of the calling thread that its next call reuses.
const char* snmp_address_to_string(const snmpTransportAddress* address);
int32_t snmp_address_equal(const snmpTransportAddress* a, const snmpTransportAddress* b);
snmpTransportAddress snmp_string_to_address(const char* text);
int32_t snmp_tdomain_match(uint32_t a, uint32_t b);
int32_t snmp_address_match_masked(const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t size);
int32_t snmp_map_ipv4_to_ipv6(uint8_t out[16], const uint8_t ipv4[4]);
int32_t snmp_compare_tdomain_address(const snmpTDomainAddress* a, const snmpTDomainAddress* b);

}  // namespace gnxhost
