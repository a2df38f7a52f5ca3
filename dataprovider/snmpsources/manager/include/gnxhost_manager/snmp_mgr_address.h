// The manager's address helpers beside the engine's (gnxhost/snmp_address.h): numeric
// text in and out, name resolution, masks and prefixes. Socket families are the
// platform's (AF_INET, AF_INET6); address records carry the engine's families (1, 2).
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "gnxhost/snmp_address.h"

namespace gnxhost {

// A numeric address of the configuration file: 0, -69, -74 (names are not resolved).
int32_t plfmSnmpStrToAddr(snmpTransportAddress* address, const char* text);

// 1 when the text is a numeric address of the family (4 or 16 bytes written), -1 otherwise.
int32_t snmp_string_to_address_bytes(int family, const char* text, uint8_t* bytes);

// The numeric text in the buffer, or null for another family or a failed conversion.
char* snmp_address_bytes_to_string(int family, const uint8_t* bytes, char* buffer, size_t size);

// Numeric IPv4, numeric IPv6, then a name looked up for IPv4 and then IPv6: 0, -1, -69.
int32_t snmp_resolve_address(const char* text, uint8_t bytes[16], int* family);

// With resolve 1 as snmp_string_to_address; otherwise numeric forms only (family 0 when
// neither); a missing text gives an all-zero record.
snmpTransportAddress snmp_make_address(const char* text, int resolve);

// The resolved numeric text in a buffer of the calling thread, or null.
const char* snmp_resolve_to_string(const char* text);

// Numeric text of a socket address (buffer of 22 characters for IPv4, 65 for IPv6) and its
// port as stored (network order): 0, -69, -73, -1.
int32_t snmp_sockaddr_to_string(const sockaddr* address, char* buffer, uint16_t* port);

int32_t snmp_mask_bytes(uint8_t* out, const uint8_t* bytes, const uint8_t* mask, int32_t length);
// Leading prefix bits set in 4 or 16 cleared bytes: 0, -69, -73, -10.
int32_t snmp_prefix_to_mask(uint8_t* mask, int family, int32_t prefix);
// Leading one bits of a mask: the count, -69, -73.
int32_t snmp_mask_to_prefix(const uint8_t* mask, int family);
int32_t snmp_is_ipv4_mapped(const uint8_t* bytes);
int32_t snmp_is_numeric_address(const char* text, int family);
int32_t snmp_is_host_name(const char* text);
int32_t snmp_address_family_valid(const snmpTransportAddress* address);

}  // namespace gnxhost
