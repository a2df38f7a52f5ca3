// The sends of sampled rows that leave a table manager's pass: a few threads per server
// connection, each making one call at a time. A slow call (a lost datagram waiting on its
// retransmission, a busy server) then holds only the rows of its own request, not every
// request sampled after it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class SampleSenders {
 public:
  // Calls in flight at once on one connection. At 1,000 samples a second the last of a
  // pass waits for its turn, not for its round trip: 8 cut the delays of 4 by about a
  // third for the same CPU; 16 were no shorter again and let samples slip off their
  // schedule now and then.
  static constexpr size_t kThreads = 8;
  // Sends waiting for a thread; a table manager hands over at most one per request.
  static constexpr size_t kMaxWaiting = 65536;

  SampleSenders() = default;
  // Finishes the sends already handed over, then ends the threads.
  ~SampleSenders();
  SampleSenders(const SampleSenders&) = delete;
  SampleSenders& operator=(const SampleSenders&) = delete;

  // Queues a send; false when the queue is full or closing (the caller sends itself).
  bool Submit(std::function<void()> send);

 private:
  void Run();

  std::mutex mutex_;  // guards the fields below
  std::condition_variable waiting_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool closing_ = false;
};
