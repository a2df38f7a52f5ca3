#include "ip_address.h"

#include <sys/socket.h>

#include <cstring>

namespace qtrb {

namespace {
constexpr unsigned char ZERO[16] = {};
}

uint16_t family_of(const void* native) {
  uint16_t family;
  std::memcpy(&family, native, 2);
  return family;
}

bool is_ipv6(const void* native) { return family_of(native) == AF_INET6; }

bool is_wildcard(const void* native) {
  const auto* bytes = static_cast<const unsigned char*>(native);
  return is_ipv6(native) ? std::memcmp(bytes + 8, ZERO, 16) == 0
                         : std::memcmp(bytes + 4, ZERO, 4) == 0;
}

void copy_host(void* destination, const void* source) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  if (is_ipv6(source))
    std::memcpy(to + 8, from + 8, 20);
  else
    std::memcpy(to + 4, from + 4, 4);
}

uint16_t port_of(const void* native) {
  const auto* bytes = static_cast<const unsigned char*>(native);
  return static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
}

void set_port(void* native, uint16_t port) {
  auto* bytes = static_cast<unsigned char*>(native);
  bytes[2] = static_cast<unsigned char>(port >> 8);
  bytes[3] = static_cast<unsigned char>(port);
}

bool same_host(const void* a, const void* b) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  if (is_ipv6(a)) return std::memcmp(x + 8, y + 8, 20) == 0;
  return std::memcmp(x + 4, y + 4, 4) == 0;
}

}  // namespace qtrb
