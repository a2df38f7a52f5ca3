// Address helpers: numeric text, comparisons and name resolution.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <initializer_list>

#include "gnxhost/snmp_address.h"
#include "gnxhost/snmp_values.h"

namespace gnxhost {

const char* snmp_address_to_string(const snmpTransportAddress* address) {
  thread_local char buffer[65];
  buffer[0] = '\0';
  if (!address) return buffer;
  if (address->family == SNMP_FAMILY_IPV4) {
    inet_ntop(AF_INET, address->address, buffer, sizeof buffer);
  } else if (address->family == SNMP_FAMILY_IPV6) {
    inet_ntop(AF_INET6, address->address, buffer, sizeof buffer);
  } else {
    std::strcpy(buffer, "<invalid>");
  }
  return buffer;
}

int32_t snmp_address_equal(const snmpTransportAddress* a, const snmpTransportAddress* b) {
  if (!a || !b) return SNMP_RC_NULL_PTR;
  if (a->family != b->family) return 0;
  if (a->family == SNMP_FAMILY_IPV4) return std::memcmp(a->address, b->address, 4) == 0;
  if (a->family == SNMP_FAMILY_IPV6) return std::memcmp(a->address, b->address, 16) == 0;
  return -73;
}

snmpTransportAddress snmp_string_to_address(const char* text) {
  snmpTransportAddress result{};
  if (!text) return result;
  if (inet_pton(AF_INET, text, result.address) == 1) {
    result.family = SNMP_FAMILY_IPV4;
    return result;
  }
  if (inet_pton(AF_INET6, text, result.address) == 1) {
    result.family = SNMP_FAMILY_IPV6;
    return result;
  }
  for (int family : {AF_INET, AF_INET6}) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || !found) continue;
    if (family == AF_INET) {
      std::memcpy(result.address, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
      result.family = SNMP_FAMILY_IPV4;
    } else {
      std::memcpy(result.address, &reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr, 16);
      result.family = SNMP_FAMILY_IPV6;
    }
    freeaddrinfo(found);
    return result;
  }
  return snmpTransportAddress{};
}

int32_t snmp_tdomain_match(uint32_t a, uint32_t b) {
  if (a == b) return 1;
  return (a == SNMP_TDOMAIN_UDP && b == SNMP_TDOMAIN_UDP_IPV4) ||
         (a == SNMP_TDOMAIN_UDP_IPV4 && b == SNMP_TDOMAIN_UDP);
}

int32_t snmp_address_match_masked(const uint8_t* a, const uint8_t* b, const uint8_t* mask,
                                  int32_t size) {
  if (!a || !b || !mask) return SNMP_RC_NULL_PTR;
  if (size <= 0) return SNMP_RC_INCORRECT_LENGTH;
  for (int32_t i = 0; i < size; ++i) {
    if ((a[i] & mask[i]) != (b[i] & mask[i])) return SNMP_RC_NOT_FOUND;
  }
  return SNMP_RC_OK;
}

int32_t snmp_map_ipv4_to_ipv6(uint8_t out[16], const uint8_t ipv4[4]) {
  if (!out || !ipv4) return SNMP_RC_NULL_PTR;
  std::memset(out, 0, 10);
  out[10] = out[11] = 0xff;
  std::memcpy(out + 12, ipv4, 4);
  return SNMP_RC_OK;
}

int32_t snmp_compare_tdomain_address(const snmpTDomainAddress* a, const snmpTDomainAddress* b) {
  if (!a || !b || a->domain != b->domain) return -1;
  switch (a->domain) {
    case SNMP_TDOMAIN_UDP:
    case SNMP_TDOMAIN_UDP_IPV4:
    case SNMP_TDOMAIN_UDP_IPV6:
    case SNMP_TDOMAIN_TCP:
      return snmp_address_equal(&a->address, &b->address) == 1 && a->port == b->port ? 0 : -1;
    case SNMP_TDOMAIN_LOCAL_11:
    case SNMP_TDOMAIN_LOCAL_13:
      return std::memcmp(a->address.address, b->address.address, 4) == 0 ? 0 : -1;
    default:
      return -2;
  }
}

}  // namespace gnxhost
