// One maker at a time of what the requests of a hub share: its location, its shared
// data-server path and what the hub tells of itself. The maker calls the hub outside the
// hub's lock; the others wait for its outcome, each no longer than its own deadline, and
// take a failure as theirs instead of calling the hub again one after another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class WSQL_PathMaker {
 public:
  enum class Turn {
    kMake,      // the caller makes, and ends its turn with done()
    kMade,      // a maker's turn ended meanwhile: *status is its outcome
    kTimedOut,  // the maker was still at it at the deadline
  };
  Turn take(std::chrono::steady_clock::time_point deadline, int* status);
  // Ends the caller's turn with its outcome (0 or a status) and wakes those who wait.
  void done(int status);
  // How many wait for the turn's end now.
  uint32_t waiting();

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  bool making_ = false;
  uint32_t waiting_ = 0;
  uint64_t turns_ = 0;  // turns ended
  int outcome_ = 0;     // of the last turn ended
};
