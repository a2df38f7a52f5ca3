// Operations on IPv4 and IPv6 addresses in their native form (the socket
// address), chosen by the family field in the first 16 bits.
//
// IPv4 native: family, port (network order), 4-byte address, 8 zero bytes.
// IPv6 native: family, port, flow information, 16-byte address, scope id.
// IPv6 common: port, 16-byte address, scope id, 2 zero bytes (24 bytes).
#pragma once

#include <cstdint>

namespace qtrb {

uint16_t family_of(const void* native);
bool is_ipv6(const void* native);
// True for 0.0.0.0 or ::.
bool is_wildcard(const void* native);
// Copies the host part (IPv4 address; IPv6 address and scope id).
void copy_host(void* destination, const void* source);
// Port in host order.
uint16_t port_of(const void* native);
void set_port(void* native, uint16_t port);
// True when the host parts are equal.
bool same_host(const void* a, const void* b);

}  // namespace qtrb
