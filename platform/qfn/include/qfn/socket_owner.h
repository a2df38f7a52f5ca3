// Which local user owns the other end of a loopback datagram or connection.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace qfn {

// A socket open on this host as the kernel's socket diagnostics name it: the user owning it
// and the socket itself. No other open socket has its inode, and its cookie is never given
// to another socket, so a socket bound later at the same address is told apart from it.
struct LocalSocket {
  uid_t uid = 0;
  uint64_t inode = 0;
  uint64_t cookie = 0;

  bool IsSameSocket(const LocalSocket& other) const {
    return inode == other.inode && cookie == other.cookie;
  }
};

// The uid owning the socket on this host that sent from peer to local: a datagram's source
// and the address it arrived at (protocol IPPROTO_UDP), or a connection's two ends as this
// side sees them (IPPROTO_TCP); at a peer address where a socket listens or waits for
// datagrams unconnected, that socket's owner. IPv4 and IPv6 (a v4-mapped pair is looked up as
// IPv4). Asks the kernel's socket diagnostics for that one socket, with a total deadline on the
// reply; none when no such socket is open on this host (the sender closed it, or it lives
// elsewhere), when the kernel cannot tell its owner, or when the kernel does not answer.
std::optional<uid_t> LoopbackSocketOwner(int protocol, const sockaddr* peer, const sockaddr* local);
// The same look-up, giving the socket found with its owner.
std::optional<LocalSocket> FindLoopbackSocket(int protocol, const sockaddr* peer,
                                              const sockaddr* local);

}  // namespace qfn
