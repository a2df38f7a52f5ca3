// The bytes of a request entity that came in each of the last seconds, so that the rate an
// entity keeps is judged over a sliding window of them, not over the whole entity: a body
// sent almost whole at once and then dripped falls below the rate once its burst has left
// the window. Written by the one thread that reads the connection, read by the sweep and the
// shed without a lock (a count read mid-update is off by one piece at most).
#pragma once

#include <atomic>
#include <cstdint>

namespace qwb {

class EntityRate {
 public:
  static constexpr int kSeconds = 60;  // the longest window

  EntityRate() { Reset(); }
  void Reset();
  // Bytes that came in the second (monotonic seconds).
  void Add(int64_t second, uint64_t bytes);
  // The bytes that came in the window of seconds ending with now (now included).
  uint64_t Recent(int64_t now, int window) const;

 private:
  std::atomic<int64_t> second_[kSeconds];
  std::atomic<uint64_t> bytes_[kSeconds];
};

}  // namespace qwb
