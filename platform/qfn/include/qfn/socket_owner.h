// Which local user owns the other end of a loopback datagram or connection.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>

namespace qfn {

// The uid owning the socket on this host that sent from peer to local: a datagram's source
// and the address it arrived at (protocol IPPROTO_UDP), or a connection's two ends as this
// side sees them (IPPROTO_TCP). IPv4 and IPv6 (a v4-mapped pair is looked up as IPv4).
// Asks the kernel's socket diagnostics for that one socket, with a total deadline on the
// reply; none when no such socket is open on this host (the sender closed it, or it lives
// elsewhere), when the kernel cannot tell its owner, or when the kernel does not answer.
std::optional<uid_t> LoopbackSocketOwner(int protocol, const sockaddr* peer, const sockaddr* local);

}  // namespace qfn
