// How many threads wait on each condition, readable without a lock, so that a
// signal or broadcast that finds nobody waiting returns at once instead of
// going through the registry and the condition's guard.
//
// A slot of the process block's table holds a condition's handle (high 32
// bits) and the length of its waiter queue (low 32 bits); 0 is a free slot.
// A condition whose slot another live condition holds goes without one and
// always takes the queue's path; so does one that has been destroyed.
#pragma once

#include <atomic>
#include <cstdint>

#include "process_block.h"
#include "qth/pthread.h"

namespace qth::detail {

// A new condition takes its slot when it is free.
void ClaimWaiterCount(pthread_cond_t handle);
// A destroyed condition gives its slot up, whatever its count.
void ReleaseWaiterCount(pthread_cond_t handle);
// The queue of the condition grew or shrank; called under its guard.
void AddWaiterCount(pthread_cond_t handle, int delta);

inline std::atomic_ref<std::uint64_t> WaiterCountSlot(pthread_cond_t handle) {
  // Handles are handed out in sequence: spread neighbours over the table so
  // that conditions made together do not share a cache line.
  constexpr unsigned kShift = 32 - kWaiterCountBits;
  const std::uint32_t index = (handle * 0x9E3779B1u) >> kShift;
  return std::atomic_ref<std::uint64_t>(ProcessBlock()->waiter_counts[index]);
}

// True only when the handle holds its slot and nobody is queued: the handle is
// then a live condition with an empty queue.
inline bool KnownWithoutWaiters(pthread_cond_t handle) {
  return handle != 0 &&
         WaiterCountSlot(handle).load(std::memory_order_acquire) == std::uint64_t{handle} << 32;
}

}  // namespace qth::detail
