// One socket and request buffer per thread that asks devices for their system
// description, so that concurrent threads never share a socket while they wait.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>

struct ShareCallerBlock {
  ShareCallerBlock* pNext = nullptr;
  int Socket = -1;
  pid_t ThreadId = 0;
  time_t LastUsed = 0;
  uint8_t Buffer[1600] = {};
  bool InUse = false;
};

namespace qavsnmp {

// Closes the sockets of the chain and frees it (the block's release).
void ReleaseShareCallerBlocks(ShareCallerBlock* head);

}  // namespace qavsnmp
