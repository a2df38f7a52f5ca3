// Socket waits in slices that see a stop.
#include "stop_wait.h"

#include <algorithm>
#include <cerrno>

namespace qavsnmp {

// Waits in polls of at most 100 ms, asking stop before each one, so a stop wins over a passed
// deadline. A 250 ms wait polls for about 100, 100 and 50 ms. Slices round up to whole
// milliseconds, so a tiny remainder does not become a busy loop of zero waits.
WaitEnd WaitReady(pollfd* sockets, size_t count, WaitClock::time_point deadline,
                  const StopAsked& stop) {
  for (;;) {
    if (stop && stop()) return WaitEnd::kStopped;
    WaitClock::duration left = deadline - WaitClock::now();
    if (left <= WaitClock::duration::zero()) return WaitEnd::kTimedOut;
    auto slice = std::chrono::ceil<std::chrono::milliseconds>(
        std::min<WaitClock::duration>(left, kStopSlice));
    for (size_t i = 0; i < count; ++i) sockets[i].revents = 0;
    int got = poll(sockets, static_cast<nfds_t>(count), static_cast<int>(slice.count()));
    if (got > 0) return WaitEnd::kReady;
    if (got < 0 && errno != EINTR) return WaitEnd::kTimedOut;
  }
}

WaitEnd WaitReadable(int fd, WaitClock::time_point deadline, const StopAsked& stop) {
  pollfd ready{fd, POLLIN, 0};
  return WaitReady(&ready, 1, deadline, stop);
}

}  // namespace qavsnmp
