// The sends of sampled rows that leave a table manager's pass: a few threads per server
// connection, each making one call at a time. A slow call (a lost datagram waiting on its
// retransmission, a busy server) then holds only the rows of its own request, not every
// request sampled after it.
//
// Threads start one at a time, as the sends need them: the first call of a thread opens a
// new activity at the server, which asks the caller back who it is; a server takes only
// so many of those callbacks at once and drops the requests beyond them until their
// retransmission, seconds later. A first call that takes longer than a callback would
// (a lost datagram, a server that does not answer) holds the next start no longer.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "qfn/bss1.h"

class SampleSenders {
 public:
  // Calls in flight at once on one connection. At 1,000 samples a second the last of a
  // pass waits for its turn, not for its round trip: at 16 the median and the worst delay
  // of 1,000 situations are about a quarter shorter than at 8, for the same CPU; 32 were no
  // shorter again.
  static constexpr size_t kThreads = 16;
  // Sends waiting for a thread; a table manager hands over at most one per request.
  static constexpr size_t kMaxWaiting = 65536;
  // How long the first call of the newest thread holds the start of another.
  static constexpr std::chrono::milliseconds kFirstCallHold{50};

  SampleSenders() = default;
  // Finishes the sends already handed over, then ends the threads.
  ~SampleSenders();
  SampleSenders(const SampleSenders&) = delete;
  SampleSenders& operator=(const SampleSenders&) = delete;

  // Queues a send; false when the queue is full or closing (the caller sends itself).
  bool Submit(std::function<void()> send);

 private:
  // Where an idle thread sleeps: a send wakes the one thread it is meant for, which then
  // takes the lock no other thread is being woken for.
  struct Sleeper {
    std::atomic<uint32_t> woken{0};
  };

  void Run(Sleeper& sleeper);
  void startThreadIfNeeded();  // lock held
  Sleeper* takeIdle();         // lock held; null when no thread is idle

  qfn::Lock lock_;  // guards the fields below
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;        // not joined yet
  std::array<Sleeper, kThreads> sleepers_;  // one per thread started
  std::vector<Sleeper*> idle_;              // threads asleep, not yet woken
  size_t waking_ = 0;                       // threads woken that have not taken a send yet
  size_t started_ = 0;                      // threads ever started
  std::thread::id newest_;                             // the thread started last,
  std::chrono::steady_clock::time_point newestStart_;  // when,
  bool starting_ = false;  // and whether it has not finished its first send yet
  bool closing_ = false;
};
