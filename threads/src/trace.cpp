/*
 * Ends a failing call with errno and -1, after an optional trace line that names the error.
 */
#include "trace.h"

#include <cerrno>

namespace qth::detail {

const char* ErrnoName(int error) noexcept {
  switch (error) {
    case EINVAL: return "EINVAL";
    case ENOMEM: return "ENOMEM";
    case EAGAIN: return "EAGAIN";
    case EBUSY: return "EBUSY";
    case ESRCH: return "ESRCH";
    case EDEADLK: return "EDEADLK";
    case ENOSYS: return "ENOSYS";
    default: return "unknown";
  }
}

int FailWithErrno(RAS1_EPB* block, int line, int error, std::uint32_t bits) noexcept {
  if ((RAS1_Sync(block) & bits) == bits) RAS1_Printf(block, line, "errno %s\n", ErrnoName(error));
  // Set after the trace calls, so nothing they do to errno reaches the caller.
  errno = error;
  return -1;
}

}  // namespace qth::detail
