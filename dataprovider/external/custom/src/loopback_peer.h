// The user that owns the other end of a TCP connection on this host. SO_PEERCRED tells
// nothing for TCP sockets, so the kernel is asked about the one peer socket through the
// socket-diagnostics netlink interface: the cost does not grow with the connections the
// machine has open.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace gnxhost {

// The peer's socket of a connection: its owner and its inode (0 when no file holds it),
// which names it among the descriptors of the processes on this host.
struct LoopbackPeer {
  uid_t user = 0;
  uint64_t inode = 0;
};

// Asks through a netlink socket of its own, opened once, so that a look-up needs no new
// descriptor (it works at the descriptor limit too). One thread at a time.
class LoopbackPeerLookup {
 public:
  LoopbackPeerLookup();
  ~LoopbackPeerLookup();
  LoopbackPeerLookup(const LoopbackPeerLookup&) = delete;
  LoopbackPeerLookup& operator=(const LoopbackPeerLookup&) = delete;

  // The owner of the peer's socket of an accepted IPv4 connection over loopback; nothing
  // when the kernel does not know it (the peer has gone, or it is not on this host).
  std::optional<uid_t> userOf(int fd);
  // The same look-up, with the peer socket's inode.
  std::optional<LoopbackPeer> peerOf(int fd);

 private:
  int netlink_;
  uint32_t sequence_ = 0;
};

}  // namespace gnxhost
