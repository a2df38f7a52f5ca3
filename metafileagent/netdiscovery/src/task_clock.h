// The one clock of the discovery tasks: their intervals are read from it and their sleeps
// go through it, so that a test can run hours of schedule without waiting for them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "qavsnmp/discovery.h"

namespace qavsnmp {

class TaskClock {
 public:
  virtual ~TaskClock() = default;
  // Seconds of a monotonic time line.
  virtual int64_t Now() = 0;
  // Sleeps seconds, or less once stop reads non-zero; false when stop ended the sleep.
  virtual bool Sleep(int64_t seconds, const std::atomic<uint16_t>& stop) = 0;
  // How long a wait for the network's traffic lasts on this clock: the system's waits its
  // whole limit; a test's clock, whose time does not pass by itself, may shorten it.
  virtual std::chrono::milliseconds NetworkWait(std::chrono::milliseconds limit) { return limit; }
};

// The steady clock, sleeping in slices of at most one second that look at the stop flag.
TaskClock& SystemTaskClock();

// The block's clock: the one a test put there, else the system's.
TaskClock& ClockOf(NetworkConfigurationBlock* block);

// Sleeps on the block's clock until seconds passed or NetworkShutdown is set; false when
// the shutdown ended the sleep.
bool SleepUnlessShutdown(NetworkConfigurationBlock* block, int64_t seconds);

}  // namespace qavsnmp
