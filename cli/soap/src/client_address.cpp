/*
 * Turns client texts into 16-byte IPv6 addresses, so that one comparison serves both families, and
 * decides from them who counts as local administration. ClientAddress strips brackets and port and
 * Parse reads what is left; IsListed takes its entries through the same steps, so a text or entry
 * that does not parse matches nothing.
 */
#include "client_address.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "qsoap/engine_settings.h"

namespace wsql {

namespace {

std::optional<in6_addr> Parse(const std::string& host) {
  in6_addr address{};
  if (inet_pton(AF_INET6, host.c_str(), &address) == 1) return address;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) != 1) return std::nullopt;
  // As ::ffff:a.b.c.d, so that both forms compare alike.
  address = in6_addr{};
  address.s6_addr[10] = 0xFF;
  address.s6_addr[11] = 0xFF;
  std::memcpy(&address.s6_addr[12], &v4, 4);
  return address;
}

}  // namespace

std::optional<in6_addr> ClientAddress(std::string_view text) {
  std::string host(text);
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return std::nullopt;
    // "[::1]:80" has its closing bracket at 4, so three characters are taken: "::1".
    host = host.substr(1, close - 1);
  } else if (host.find(':') == host.rfind(':') && host.find(':') != std::string::npos) {
    host = host.substr(0, host.find(':'));  // one colon: IPv4 with its port
  }
  return Parse(host);
}

bool IsLoopback(const in6_addr& address) {
  if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
  // Any mapped 127.x.x.x counts, which the IPv6 test above does not cover.
  return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
}

bool IsListed(const in6_addr& address, std::string_view list) {
  while (!list.empty()) {
    const size_t start = list.find_first_not_of(" ,\t");
    if (start == std::string_view::npos) break;
    list.remove_prefix(start);
    const size_t end = list.find_first_of(" ,\t");
    const std::optional<in6_addr> entry = ClientAddress(list.substr(0, end));
    if (entry && std::memcmp(&*entry, &address, sizeof address) == 0) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end);
  }
  return false;
}

bool IsUpdateClient(std::string_view client) {
  const std::optional<in6_addr> address = ClientAddress(client);
  return address && (IsLoopback(*address) || IsListed(*address, UpdateClients()));
}

}  // namespace wsql
