// The sender threads of one server connection: how many calls run at once, that every send
// handed over runs, the cap on the sends waiting, and how new threads start.
#include "sample_senders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

TEST(SampleSenders, RunEverySendWithAtMostTheLimitAtOnce) {
  std::atomic<int> running{0}, most{0}, done{0};
  {
    SampleSenders senders;
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(senders.Submit([&] {
        int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
        ++done;
      }));
    }
  }  // going, the senders finish what was handed over
  EXPECT_EQ(done, 200);
  EXPECT_LE(most, static_cast<int>(SampleSenders::kThreads));
  EXPECT_GT(most, 1) << "one slow send held the others";
}

TEST(SampleSenders, RefuseASendBeyondTheWaitingCap) {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> done{0};
  SampleSenders senders;
  auto held = [&] {
    std::unique_lock<std::mutex> guard(mutex);
    opened.wait(guard, [&] { return open; });
    ++done;
  };
  // Every thread busy, then the queue filled up to its cap.
  for (size_t i = 0; i < SampleSenders::kThreads; ++i) ASSERT_TRUE(senders.Submit(held));
  size_t queued = 0;
  while (senders.Submit([&] { ++done; })) ++queued;
  EXPECT_GE(queued, SampleSenders::kMaxWaiting - SampleSenders::kThreads);
  EXPECT_LE(queued, SampleSenders::kMaxWaiting);
  {
    std::lock_guard<std::mutex> guard(mutex);
    open = true;
  }
  opened.notify_all();
  // Once the queue drains, sends are taken again.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.load() < static_cast<int>(queued + SampleSenders::kThreads) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done, static_cast<int>(queued + SampleSenders::kThreads));
  EXPECT_TRUE(senders.Submit([&] { ++done; }));
}

// The first call of a thread opens a new activity at the server, which calls back: a burst
// of them all at once would meet a server that answers only so many callbacks at a time.
TEST(SampleSenders, StartThreadsOneFirstCallAtATime) {
  std::mutex mutex;
  std::set<std::thread::id> called;  // threads that have made a call
  int firstCalls = 0, mostFirstCalls = 0;
  std::atomic<int> done{0};
  std::set<std::thread::id> threads;
  {
    SampleSenders senders;
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(senders.Submit([&] {
        const std::thread::id self = std::this_thread::get_id();
        bool first = false;
        {
          std::lock_guard<std::mutex> guard(mutex);
          threads.insert(self);
          first = called.count(self) == 0;
          if (first) mostFirstCalls = std::max(mostFirstCalls, ++firstCalls);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> guard(mutex);
        if (first) --firstCalls;
        called.insert(self);
        ++done;
      }));
    }
  }
  EXPECT_EQ(done, 200);
  EXPECT_EQ(mostFirstCalls, 1);
  EXPECT_GT(threads.size(), 1u) << "the threads never grew past the first";
}

// A first call that does not end (a server that does not answer) holds the other sends only
// for a while.
TEST(SampleSenders, AStuckFirstCallHoldsTheNextThreadOnlyForAWhile) {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> done{0};
  SampleSenders senders;
  ASSERT_TRUE(senders.Submit([&] {
    std::unique_lock<std::mutex> guard(mutex);
    opened.wait(guard, [&] { return open; });
  }));
  std::this_thread::sleep_for(2 * SampleSenders::kFirstCallHold);
  ASSERT_TRUE(senders.Submit([&] { ++done; }));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done, 1) << "the second send waited behind the stuck first call";
  {
    std::lock_guard<std::mutex> guard(mutex);
    open = true;
  }
  opened.notify_all();
}

// Sends that come one at a time, each after the last has run, find every thread asleep: each
// one wakes a thread and runs without waiting for a later send or the end.
TEST(SampleSenders, EachSendWakesAnIdleThread) {
  std::atomic<int> done{0};
  SampleSenders senders;
  // First enough sends at once for several threads, which then all go idle.
  for (int i = 0; i < 64; ++i)
    ASSERT_TRUE(senders.Submit([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++done;
    }));
  auto waitFor = [&](int count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done.load() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    return done.load() >= count;
  };
  ASSERT_TRUE(waitFor(64));
  for (int i = 1; i <= 300; ++i) {
    ASSERT_TRUE(senders.Submit([&] { ++done; }));
    ASSERT_TRUE(waitFor(64 + i)) << "send " << i << " was not taken by an idle thread";
  }
}

// A send handed over just as its thread goes to sleep (between giving itself up as idle and
// sleeping) still wakes it: sends one at a time, each the moment the last one has run.
TEST(SampleSenders, ASendAsItsThreadGoesToSleepIsNotLost) {
  std::atomic<int> done{0};
  SampleSenders senders;
  for (int i = 1; i <= 20000; ++i) {
    ASSERT_TRUE(senders.Submit([&] { done.fetch_add(1, std::memory_order_release); }));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done.load(std::memory_order_acquire) < i)
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "send " << i << " was lost";
  }
}

}  // namespace
