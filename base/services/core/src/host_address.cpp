#include "host_address.h"

#include <netdb.h>
#include <sys/socket.h>

namespace qbs {

std::vector<int> host_valid_families(int* status) {
  *status = 0;
  return {AF_INET, AF_INET6};
}

std::string host_numeric_address(int family, const std::string& host_name, int* status) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  *status = ::getaddrinfo(host_name.c_str(), nullptr, &hints, &found);
  if (*status != 0 || !found) return {};
  char text[100];
  *status = ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  ::freeaddrinfo(found);
  if (*status != 0) return {};
  return text;
}

}  // namespace qbs
