// Client addresses as the HTTP layer gives them, for the hub's access check.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string_view>

namespace wsql {

// The address of a client text: "host:port", "[v6]:port" or a bare address; an IPv4
// address mapped into IPv6 is taken as the IPv4 one. None for a text that is no address.
std::optional<in6_addr> ClientAddress(std::string_view text);
bool IsLoopback(const in6_addr& address);
// Whether the address is one of list (addresses between blanks or commas).
bool IsListed(const in6_addr& address, std::string_view list);
// Local administration: a client text naming a loopback address or one of
// QOP_UPDATE_CLIENTS.
bool IsUpdateClient(std::string_view client);

}  // namespace wsql
