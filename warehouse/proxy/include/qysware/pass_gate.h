// The passes of a timer task under way. A timer fires each pass on a detached thread of
// its own, so the task's end closes the gate and waits for the passes still running
// before the task, and what its passes use (the pool, the database object), go away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "qys/timer.h"

class PassGate {
 public:
  // False once the gate is closed, or while another pass still runs: the timer starts a
  // pass each period whether or not the last one has ended, and two passes at once would
  // read the same mailbox messages or mail the same exports twice. The pass is not to run.
  bool enter() {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_ || running_ > 0) return false;
    ++running_;
    return true;
  }
  void leave() {
    std::lock_guard<std::mutex> hold(lock_);
    --running_;
    if (running_ == 0) ended_.notify_all();
  }
  // No pass starts after this; true when none is still running within the bound.
  bool closeAndWait(std::chrono::seconds bound) {
    std::unique_lock<std::mutex> hold(lock_);
    closed_ = true;
    return ended_.wait_for(hold, bound, [this] { return running_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  int running_ = 0;
  bool closed_ = false;
};

// Traces that a pass of the named task outlived its end, so the task is kept.
void TracePassStillRunning(const char* what);

// Ends a timer task: takes it out of its slot under its lock and removes its timer, then,
// outside the lock (a running pass may look the task up), waits for the passes under way.
template <typename Task>
void EndTimerTask(std::mutex& lock, std::unique_ptr<Task>& slot, PassGate& passes,
                  const char* what) {
  std::unique_ptr<Task> task;
  {
    std::lock_guard<std::mutex> hold(lock);
    task = std::move(slot);
  }
  if (!task) return;
  deleteTimer(task->handle());
  if (!passes.closeAndWait(std::chrono::seconds(120))) {
    TracePassStillRunning(what);
    task.release();  // a pass still runs on it
  }
}
