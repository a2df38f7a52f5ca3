// The user that owns the other end of a TCP connection on this host. SO_PEERCRED tells
// nothing for TCP sockets, so the kernel's socket table (/proc/net/tcp) is read: the
// peer's socket is the entry whose local address is our remote one and the other way round.
#pragma once

#include <sys/types.h>

#include <optional>

namespace gnxhost {

// The user id of the process that opened the peer socket of the connected IPv4 socket fd,
// or nothing when the peer is not a socket of this host's network namespace.
std::optional<uid_t> LoopbackPeerUser(int fd);

}  // namespace gnxhost
