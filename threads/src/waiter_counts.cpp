/*
 * Changes the slot words by compare-and-swap alone: a claim succeeds only on a free slot, and
 * later updates apply only while the slot still carries the same handle.
 */
#include "waiter_counts.h"

namespace qth::detail {
namespace {

std::uint64_t Owned(pthread_cond_t handle) { return std::uint64_t{handle} << 32; }

bool OwnedBy(std::uint64_t slot, pthread_cond_t handle) {
  return (slot >> 32) == handle && handle != 0;
}

}  // namespace

void ClaimWaiterCount(pthread_cond_t handle) {
  if (handle == 0) return;
  std::uint64_t free = 0;
  WaiterCountSlot(handle).compare_exchange_strong(free, Owned(handle), std::memory_order_acq_rel);
}

void ReleaseWaiterCount(pthread_cond_t handle) {
  auto slot = WaiterCountSlot(handle);
  std::uint64_t seen = slot.load(std::memory_order_acquire);
  while (OwnedBy(seen, handle) && !slot.compare_exchange_weak(seen, 0, std::memory_order_acq_rel)) {
  }
}

void AddWaiterCount(pthread_cond_t handle, int delta) {
  auto slot = WaiterCountSlot(handle);
  std::uint64_t seen = slot.load(std::memory_order_acquire);
  while (OwnedBy(seen, handle)) {
    // Unsigned 32-bit sum: a delta of -1 adds 0xFFFFFFFF, so 3 becomes 2 and no carry reaches the
    // handle half.
    const auto count = static_cast<std::uint32_t>(seen) + static_cast<std::uint32_t>(delta);
    if (slot.compare_exchange_weak(seen, Owned(handle) | count, std::memory_order_acq_rel)) return;
  }
}

}  // namespace qth::detail
