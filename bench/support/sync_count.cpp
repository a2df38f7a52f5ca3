#include "qbench/sync_count.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int64_t> g_syncs{0};

}  // namespace

namespace qbench {

int64_t SyncCalls() { return g_syncs.load(); }

}  // namespace qbench

// The process's own definitions of the sync calls, found before the C library's by every
// caller in it.
extern "C" int fsync(int fd) {
  ++g_syncs;
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  ++g_syncs;
  return static_cast<int>(syscall(SYS_fdatasync, fd));
}

extern "C" int msync(void* address, size_t length, int flags) {
  if ((flags & MS_SYNC) != 0) ++g_syncs;
  return static_cast<int>(syscall(SYS_msync, address, length, flags));
}
