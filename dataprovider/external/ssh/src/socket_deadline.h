// A total deadline on the blocking SSH calls of one stage: a watcher thread shuts the
// socket down when the deadline passes, so that whatever call is waiting on it (a banner
// that drips, an endless line, a server that says nothing) returns at once with an error.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace gnxhost {

class SocketDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  SocketDeadline(int socket, Clock::time_point deadline);
  ~SocketDeadline();  // stops the watcher; the socket stays open
  SocketDeadline(const SocketDeadline&) = delete;
  SocketDeadline& operator=(const SocketDeadline&) = delete;

  // Whether the deadline passed and the socket was shut down.
  bool expired() const { return expired_; }
  // Watches another socket from now on; -1 before the watched one is closed, so that the
  // watcher never shuts down a descriptor number that was given out again.
  void follow(int socket);
  // What is left of the time, 0 once it has passed.
  int64_t millisecondsLeft() const;

 private:
  void watch();

  const Clock::time_point deadline_;
  std::mutex mutex_;
  int socket_;  // under mutex_; -1: none
  std::condition_variable finished_;
  bool done_ = false;  // under mutex_
  std::atomic<bool> expired_{false};
  std::thread watcher_;
};

}  // namespace gnxhost
