// Whether a connection comes from a client program the host started: the socket at the far
// end of it is held by a process of the client's process group (each started client leads a
// group of its own), as the descriptor tables of this host's processes show. What a process
// of the same user can read (an environment, a command line, the client's memory) gives it
// no descriptor of the client's, so it cannot pass for the client.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace gnxhost {

// Whether a process of the process group holds a descriptor of the socket with the inode.
bool ProcessGroupHoldsSocket(pid_t group, uint64_t inode);

}  // namespace gnxhost
