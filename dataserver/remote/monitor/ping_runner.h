// The monitor's pings, each on a thread of its own, so that a path slow to answer holds no
// other path's ping: at most one ping of a path at a time, a cap on the pings in flight.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace qlbreq::monitor {

class PingRunner {
 public:
  explicit PingRunner(size_t maxInFlight) : maxInFlight_(maxInFlight) {}
  ~PingRunner() { JoinAll(); }
  PingRunner(const PingRunner&) = delete;
  PingRunner& operator=(const PingRunner&) = delete;

  // Runs ping and then after on a thread of its own; false (nothing runs) while a ping of
  // the same key is in flight or the cap is reached. The key is free again as soon as ping
  // has returned, before after runs: what after tells of the ping's end is never ahead of
  // the runner. Joins the threads that have ended first.
  bool Start(const void* key, std::function<void()> ping, std::function<void()> after);
  // Whether a ping of the key is in flight.
  bool Busy(const void* key);
  // Waits for every thread.
  void JoinAll();

 private:
  struct Job {
    const void* key;
    bool pinging = true;  // the key is held
    bool done = false;    // the thread has ended its work and may be joined
    std::thread thread;
  };
  void Reap(std::unique_lock<std::mutex>& lock);

  const size_t maxInFlight_;
  std::mutex mutex_;  // guards jobs_
  std::list<Job> jobs_;
};

}  // namespace qlbreq::monitor
