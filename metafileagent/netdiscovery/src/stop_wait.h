// Waits of the provider's threads on their sockets: until a datagram is there or the
// deadline passes, in short slices that look at what stops the thread, so that a stop ends
// the wait within a slice whenever it comes.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <functional>

namespace qavsnmp {

using WaitClock = std::chrono::steady_clock;

// How long a wait may go without looking at its stop.
inline constexpr std::chrono::milliseconds kStopSlice{100};

// What ends a wait before its deadline; true once the thread is to stop.
using StopAsked = std::function<bool()>;

enum class WaitEnd { kReady, kTimedOut, kStopped };

// Polls the sockets (the revents say which is ready) until one is ready, the deadline
// passes or stop says so. A failed poll ends the wait as its deadline would.
WaitEnd WaitReady(pollfd* sockets, size_t count, WaitClock::time_point deadline,
                  const StopAsked& stop);

// One socket waited for input.
WaitEnd WaitReadable(int fd, WaitClock::time_point deadline, const StopAsked& stop);

}  // namespace qavsnmp
