#include "xdpudp/wake_fd.h"

#include <unistd.h>

#include <cerrno>

#include "qfn/bss1.h"

namespace xdpudp {

int WriteWakeFd(DP_Anchor* anchor, AtomicField<int32_t>* slot) {
  BSS1_GetLock(&anchor->WakeFdLock);
  int fd = *slot;
  int error = 0;
  uint64_t one = 1;
  if (fd > 0 && write(fd, &one, sizeof one) != sizeof one) error = errno;
  BSS1_ReleaseLock(&anchor->WakeFdLock);
  return error;
}

void ReleaseWakeFd(DP_Anchor* anchor, AtomicField<int32_t>* slot, int fd) {
  BSS1_GetLock(&anchor->WakeFdLock);
  *slot = 0;
  if (fd >= 0) close(fd);
  BSS1_ReleaseLock(&anchor->WakeFdLock);
}

}  // namespace xdpudp
