// Numeric address text, name resolution, masks and prefixes for the manager.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <initializer_list>

#include "gnxhost_manager/snmp_mgr_address.h"
#include "gnxhost_manager/snmp_mgr_log.h"
#include "gnxhost_manager/snmp_mgr_status.h"

namespace gnxhost {
namespace {

int Width(int family) { return family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0; }

// getaddrinfo for one family; the first address found.
bool LookUp(const char* text, int family, uint8_t bytes[16]) {
  addrinfo hints{};
  hints.ai_family = family;
  addrinfo* found = nullptr;
  if (getaddrinfo(text, nullptr, &hints, &found) != 0 || !found) return false;
  if (family == AF_INET) {
    std::memcpy(bytes, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
  } else {
    std::memcpy(bytes, &reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr, 16);
  }
  freeaddrinfo(found);
  return true;
}

}  // namespace

int32_t plfmSnmpStrToAddr(snmpTransportAddress* address, const char* text) {
  if (!address) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "IPAddr is NULL");
    return SNMP_MGR_MISSING_ARGUMENT;
  }
  if (!text) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "addrStr is NULL");
    return SNMP_MGR_MISSING_ARGUMENT;
  }
  snmpTransportAddress parsed{};
  const bool v6 = std::strchr(text, ':') != nullptr;
  if (inet_pton(v6 ? AF_INET6 : AF_INET, text, parsed.address) != 1) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "Invalid IP Address in configuration file");
    return SNMP_MGR_BAD_CONFIG_ENTRY;
  }
  parsed.family = v6 ? SNMP_FAMILY_IPV6 : SNMP_FAMILY_IPV4;
  *address = parsed;
  return SNMP_MGR_OK;
}

int32_t snmp_string_to_address_bytes(int family, const char* text, uint8_t* bytes) {
  if (!text || !bytes || Width(family) == 0) return -1;
  uint8_t parsed[16];
  if (inet_pton(family, text, parsed) != 1) return -1;
  std::memcpy(bytes, parsed, Width(family));
  return 1;
}

char* snmp_address_bytes_to_string(int family, const uint8_t* bytes, char* buffer, size_t size) {
  if (!bytes || !buffer || Width(family) == 0) return nullptr;
  if (!inet_ntop(family, bytes, buffer, static_cast<socklen_t>(size))) return nullptr;
  return buffer;
}

int32_t snmp_resolve_address(const char* text, uint8_t bytes[16], int* family) {
  if (!text || !bytes || !family) return SNMP_MGR_MISSING_ARGUMENT;
  for (int candidate : {AF_INET, AF_INET6}) {
    if (snmp_string_to_address_bytes(candidate, text, bytes) == 1) {
      *family = candidate;
      return SNMP_MGR_OK;
    }
  }
  for (int candidate : {AF_INET, AF_INET6}) {
    if (LookUp(text, candidate, bytes)) {
      *family = candidate;
      return SNMP_MGR_OK;
    }
  }
  return SNMP_MGR_FAILED;
}

snmpTransportAddress snmp_make_address(const char* text, int resolve) {
  snmpTransportAddress result{};
  if (!text) return result;
  if (resolve == 1) return snmp_string_to_address(text);
  if (inet_pton(AF_INET, text, result.address) == 1) {
    result.family = SNMP_FAMILY_IPV4;
  } else if (inet_pton(AF_INET6, text, result.address) == 1) {
    result.family = SNMP_FAMILY_IPV6;
  } else {
    result = snmpTransportAddress{};
  }
  return result;
}

const char* snmp_resolve_to_string(const char* text) {
  thread_local char buffer[65];
  uint8_t bytes[16];
  int family = 0;
  if (snmp_resolve_address(text, bytes, &family) != SNMP_MGR_OK) return nullptr;
  return snmp_address_bytes_to_string(family, bytes, buffer, sizeof buffer);
}

int32_t snmp_sockaddr_to_string(const sockaddr* address, char* buffer, uint16_t* port) {
  if (!address || !buffer || !port) return SNMP_MGR_MISSING_ARGUMENT;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (!inet_ntop(AF_INET, &v4->sin_addr, buffer, 22)) return SNMP_MGR_FAILED;
    *port = v4->sin_port;
    return SNMP_MGR_OK;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (!inet_ntop(AF_INET6, &v6->sin6_addr, buffer, 65)) return SNMP_MGR_FAILED;
    *port = v6->sin6_port;
    return SNMP_MGR_OK;
  }
  return SNMP_MGR_UNKNOWN_FAMILY;
}

int32_t snmp_mask_bytes(uint8_t* out, const uint8_t* bytes, const uint8_t* mask, int32_t length) {
  if (!out || !bytes || !mask) return SNMP_MGR_MISSING_ARGUMENT;
  if (length <= 0) return SNMP_MGR_BAD_LENGTH;
  for (int32_t i = 0; i < length; ++i) out[i] = bytes[i] & mask[i];
  return SNMP_MGR_OK;
}

int32_t snmp_prefix_to_mask(uint8_t* mask, int family, int32_t prefix) {
  if (!mask) return SNMP_MGR_MISSING_ARGUMENT;
  const int width = Width(family);
  if (width == 0) return SNMP_MGR_UNKNOWN_FAMILY;
  if (prefix < 0 || prefix > width * 8) return SNMP_MGR_BAD_PREFIX;
  std::memset(mask, 0, width);
  for (int32_t bit = 0; bit < prefix; ++bit)
    mask[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
  return SNMP_MGR_OK;
}

int32_t snmp_mask_to_prefix(const uint8_t* mask, int family) {
  if (!mask) return SNMP_MGR_MISSING_ARGUMENT;
  const int width = Width(family);
  if (width == 0) return SNMP_MGR_UNKNOWN_FAMILY;
  int32_t ones = 0;
  for (int i = 0; i < width; ++i) {
    for (int bit = 7; bit >= 0 && (mask[i] >> bit & 1); --bit) ++ones;
    if (mask[i] != 0xFF) break;
  }
  return ones;
}

int32_t snmp_is_ipv4_mapped(const uint8_t* bytes) {
  if (!bytes) return SNMP_MGR_MISSING_ARGUMENT;
  static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(bytes, kPrefix, sizeof kPrefix) == 0;
}

int32_t snmp_is_numeric_address(const char* text, int family) {
  if (!text) return SNMP_MGR_MISSING_ARGUMENT;
  if (Width(family) == 0) return SNMP_MGR_UNKNOWN_FAMILY;
  uint8_t bytes[16];
  return snmp_string_to_address_bytes(family, text, bytes) == 1;
}

int32_t snmp_is_host_name(const char* text) {
  if (!text) return SNMP_MGR_MISSING_ARGUMENT;
  if (snmp_is_numeric_address(text, AF_INET) == 1 || snmp_is_numeric_address(text, AF_INET6) == 1) {
    return 0;
  }
  uint8_t bytes[16];
  return LookUp(text, AF_INET, bytes) || LookUp(text, AF_INET6, bytes);
}

int32_t snmp_address_family_valid(const snmpTransportAddress* address) {
  if (!address) return SNMP_MGR_MISSING_ARGUMENT;
  return address->family == SNMP_FAMILY_IPV4 || address->family == SNMP_FAMILY_IPV6;
}

}  // namespace gnxhost
