// The provider's detached threads (sweeps, walks, list tasks): each is counted from its
// start until its routine has returned, so that the block's release waits for the last
// of them instead of guessing how long they need.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace qavsnmp {

class ThreadCount {
 public:
  ThreadCount() = default;
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

  // Runs routine on a detached thread counted until it returns; false (nothing counted)
  // when no thread could be made.
  bool StartDetached(std::function<void()> routine);
  // Returns once no counted thread runs.
  void WaitForZero();
  int Running();

 private:
  void Leave();

  std::mutex lock_;
  std::condition_variable ended_;
  int running_ = 0;
};

}  // namespace qavsnmp
