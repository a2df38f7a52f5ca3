// Ends a process politely, then by force: the termination signal, a wait of the given
// time, then the kill signal. The process is held through a process descriptor from the
// start, so a process that took over its id after it ended is never signalled.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace svccomponents {

class CProcessTerminator {
 public:
  // Throws int 0 when the process cannot be opened (no such process, not ours to signal),
  // unsigned long 0 when it neither ended nor could be killed.
  CProcessTerminator(pid_t processId, unsigned long waitMilliseconds);
  CProcessTerminator(const CProcessTerminator&) = delete;
  CProcessTerminator& operator=(const CProcessTerminator&) = delete;
};

}  // namespace svccomponents
