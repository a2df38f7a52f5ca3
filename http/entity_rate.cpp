/*
 * Keeps a ring of byte counts, each slot stamped with the second it belongs to, so that Add can
 * reuse old slots and Recent can skip them without any cleanup between.
 */
#include "entity_rate.h"

namespace qwb {

void EntityRate::Reset() {
  for (int i = 0; i < kSeconds; ++i) {
    second_[i].store(-1, std::memory_order_relaxed);
    bytes_[i].store(0, std::memory_order_relaxed);
  }
}

void EntityRate::Add(int64_t second, uint64_t bytes) {
  if (second < 0 || bytes == 0) return;
  // Second 125 lands in slot 5, where 65 was before; the differing stamp makes Add drop the old
  // count first.
  const int slot = static_cast<int>(second % kSeconds);
  if (second_[slot].load(std::memory_order_relaxed) != second) {
    bytes_[slot].store(0, std::memory_order_relaxed);
    second_[slot].store(second, std::memory_order_relaxed);
  }
  bytes_[slot].fetch_add(bytes, std::memory_order_relaxed);
}

uint64_t EntityRate::Recent(int64_t now, int window) const {
  if (window > kSeconds) window = kSeconds;
  uint64_t total = 0;
  for (int i = 0; i < kSeconds; ++i) {
    const int64_t second = second_[i].load(std::memory_order_relaxed);
    // With now at 100 and a window of 10, seconds 91 to 100 count; empty slots hold -1 and fail
    // the first test.
    if (second >= 0 && second <= now && second > now - window)
      total += bytes_[i].load(std::memory_order_relaxed);
  }
  return total;
}

}  // namespace qwb
