#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace gnxhost {
namespace {

// An address as /proc/net/tcp writes it: the 32-bit address in host byte order as 8 hex
// digits, ':', the port as 4 hex digits.
std::string TableAddress(const sockaddr_in& address) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(address.sin_addr.s_addr),
                static_cast<unsigned>(ntohs(address.sin_port)));
  return text;
}

}  // namespace

std::optional<uid_t> LoopbackPeerUser(int fd) {
  sockaddr_in local{}, remote{};
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET)
    return std::nullopt;
  length = sizeof remote;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) != 0 ||
      remote.sin_family != AF_INET)
    return std::nullopt;
  const std::string peer_side = TableAddress(remote);
  const std::string our_side = TableAddress(local);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state, queues, timer, retransmits;
    unsigned long uid = 0;
    if (!(fields >> slot >> local_address >> remote_address >> state >> queues >> timer >>
          retransmits >> uid))
      continue;
    if (local_address == peer_side && remote_address == our_side) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

}  // namespace gnxhost
