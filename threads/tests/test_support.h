// Small helpers for the threads layer's tests: run a lambda on a thread of
// the layer, and a one-shot gate to order steps between threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "qth/pthread.h"

namespace qth_test {

class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return open_; });
  }
  // True when opened within the time.
  bool WaitFor(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, time, [this] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Start routine for a heap-allocated std::function, which it frees even
// when the task ends its thread with pthread_exit.
inline void* RunTask(void* argument) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(argument));
  (*task)();
  return nullptr;
}

// Starts the task on a joinable thread of the layer (pthread_create).
inline qth::pthread_t Start(std::function<void()> task) {
  qth::pthread_t thread = 0;
  auto* owned = new std::function<void()>(std::move(task));
  if (qth::pthread_create(&thread, nullptr, RunTask, owned) != 0) {
    delete owned;
    return 0;
  }
  return thread;
}

// Joins and then detaches, which frees the thread's block.
inline bool Finish(qth::pthread_t thread) {
  return qth::pthread_join(thread, nullptr) == 0 && qth::pthread_detach(&thread) == 0;
}

// Waits until a detached thread's block is gone, that is until its clean-up
// has finished and the handle no longer names a thread. False after 10 s.
inline bool WaitUntilGone(qth::pthread_t thread) {
  for (int i = 0; i < 10000; ++i) {
    if (qth::pthread_detach_6201(thread) == -1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace qth_test
