// Condition variables: FIFO wake order, the bound mutex, timed waits, and
// the life of a condition block.
#include "condition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "process_block.h"
#include "qfn/bss1.h"
#include "qfn/res1.h"
#include "qth/pthread.h"
#include "test_support.h"
#include "waiter_counts.h"

namespace {

using namespace std::chrono_literals;
using qth_test::Gate;

BSS1_Time After(std::chrono::milliseconds delay) {
  BSS1_Time now{};
  BSS1_GetTime(&now);
  std::int64_t nanos = std::int64_t{now.nanoseconds} + delay.count() * 1000000;
  return BSS1_Time{static_cast<std::int32_t>(now.seconds + nanos / 1000000000),
                   static_cast<std::uint32_t>(nanos % 1000000000)};
}

class QthCondition : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qth::pthread_mutex_init(&mutex_, nullptr), 0);
    ASSERT_EQ(qth::pthread_cond_init(&condition_, nullptr), 0);
  }
  void TearDown() override {
    qth::pthread_cond_destroy(&condition_);
    qth::pthread_mutex_destroy(&mutex_);
  }

  // True when another thread cannot take the mutex now.
  bool MutexHeldElsewhere() {
    int result = 0;
    std::thread([&] {
      result = qth::pthread_mutex_trylock(&mutex_);
      if (result == 0) qth::pthread_mutex_unlock(&mutex_);
    }).join();
    return result != 0;
  }

  // Starts a thread that waits once on the condition and then records its
  // name. Returns once the waiter is queued: the mutex is free again only
  // after the waiter's wait has released it.
  qth::pthread_t StartWaiter(char name, std::vector<char>* woken, std::atomic<int>* results) {
    std::atomic<bool> locked{false};
    qth::pthread_t thread = qth_test::Start([=, this, &locked] {
      qth::pthread_mutex_lock(&mutex_);
      locked = true;
      int result = qth::pthread_cond_wait(&condition_, &mutex_);
      if (result == 0) ++*results;
      woken->push_back(name);
      qth::pthread_mutex_unlock(&mutex_);
    });
    while (!locked) std::this_thread::yield();
    qth::pthread_mutex_lock(&mutex_);
    qth::pthread_mutex_unlock(&mutex_);
    return thread;
  }

  // Waits until the list has `count` entries.
  bool WaitForWoken(const std::vector<char>& woken, size_t count) {
    for (int i = 0; i < 2000; ++i) {
      qth::pthread_mutex_lock(&mutex_);
      size_t size = woken.size();
      qth::pthread_mutex_unlock(&mutex_);
      if (size >= count) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // The number of queued waiters, read under the condition's guard.
  size_t QueueLength() {
    void* object = nullptr;
    if (RES1_Use(condition_, qth::detail::Components()->condition_class, &object) != 0) return 0;
    auto* block = static_cast<qth::detail::QTHT_CAB*>(object);
    size_t length = 0;
    {
      std::lock_guard<std::mutex> hold(block->guard);
      for (auto* node = block->queue.next; node != &block->queue; node = node->next) ++length;
    }
    RES1_Drop(condition_);
    return length;
  }

  // Queues a waiter with a long deadline on the condition, signals it once
  // under the mutex, and gives the waiter's result (0: the signal reached it).
  int ResultOfOneSignal(qth::pthread_cond_t* condition) {
    std::atomic<bool> locked{false};
    int result = -2;
    qth::pthread_t waiter = qth_test::Start([&] {
      qth::pthread_mutex_lock(&mutex_);
      locked = true;
      const BSS1_Time deadline = After(5s);
      result = qth::pthread_cond_timedwait(condition, &mutex_, &deadline);
      qth::pthread_mutex_unlock(&mutex_);
    });
    while (!locked) std::this_thread::yield();
    // The mutex is free again once the waiter is queued.
    qth::pthread_mutex_lock(&mutex_);
    const int signalled = qth::pthread_cond_signal(condition);
    qth::pthread_mutex_unlock(&mutex_);
    EXPECT_TRUE(qth_test::Finish(waiter));
    return signalled != 0 ? signalled : result;
  }

  qth::pthread_mutex_t mutex_ = nullptr;
  qth::pthread_cond_t condition_ = 0;
};

TEST_F(QthCondition, SignalsWakeWaitersFirstInFirstOut) {
  std::vector<char> woken;
  std::atomic<int> results{0};
  std::vector<qth::pthread_t> threads;
  for (char name : {'A', 'B', 'C'}) threads.push_back(StartWaiter(name, &woken, &results));

  for (size_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(qth::pthread_cond_signal(&condition_), 0);
    ASSERT_TRUE(WaitForWoken(woken, i));
  }
  for (qth::pthread_t thread : threads) EXPECT_TRUE(qth_test::Finish(thread));
  EXPECT_EQ(woken, (std::vector<char>{'A', 'B', 'C'}));
  EXPECT_EQ(results, 3);
}

TEST_F(QthCondition, BroadcastWakesEveryWaiter) {
  std::vector<char> woken;
  std::atomic<int> results{0};
  std::vector<qth::pthread_t> threads;
  for (char name : {'A', 'B', 'C'}) threads.push_back(StartWaiter(name, &woken, &results));

  ASSERT_EQ(qth::pthread_cond_broadcast(&condition_), 0);
  ASSERT_TRUE(WaitForWoken(woken, 3));
  for (qth::pthread_t thread : threads) EXPECT_TRUE(qth_test::Finish(thread));
  EXPECT_EQ(results, 3);
  EXPECT_EQ(QueueLength(), 0u);
}

TEST_F(QthCondition, SignalWithoutWaiterIsNotRemembered) {
  ASSERT_EQ(qth::pthread_cond_signal(&condition_), 0);
  ASSERT_EQ(qth::pthread_cond_broadcast(&condition_), 0);
  qth::pthread_mutex_lock(&mutex_);
  BSS1_Time deadline = After(100ms);
  errno = 0;
  EXPECT_EQ(qth::pthread_cond_timedwait(&condition_, &mutex_, &deadline), -1);
  EXPECT_EQ(errno, EAGAIN);
  qth::pthread_mutex_unlock(&mutex_);
}

// A signal that finds no waiter returns without looking at the queue; every
// way of leaving the queue must leave it knowing the next waiter is there.
TEST_F(QthCondition, EveryWayOffTheQueueLeavesTheNextWaiterReachable) {
  qth::pthread_mutex_t other = nullptr;
  ASSERT_EQ(qth::pthread_mutex_init(&other, nullptr), 0);
  using Step = std::function<void()>;
  const std::pair<const char*, Step> steps[] = {
      {"timed out",
       [&] {
         qth::pthread_mutex_lock(&mutex_);
         const BSS1_Time soon = After(20ms);
         EXPECT_EQ(qth::pthread_cond_timedwait(&condition_, &mutex_, &soon), -1);
         qth::pthread_mutex_unlock(&mutex_);
       }},
      {"signalled", [&] { EXPECT_EQ(ResultOfOneSignal(&condition_), 0); }},
      {"broadcast to three",
       [&] {
         std::vector<char> woken;
         std::atomic<int> results{0};
         std::vector<qth::pthread_t> threads;
         for (char name : {'A', 'B', 'C'}) threads.push_back(StartWaiter(name, &woken, &results));
         EXPECT_EQ(qth::pthread_cond_broadcast(&condition_), 0);
         EXPECT_TRUE(WaitForWoken(woken, 3));
         for (qth::pthread_t thread : threads) EXPECT_TRUE(qth_test::Finish(thread));
       }},
      {"refused for another mutex",
       [&] {
         std::vector<char> woken;
         std::atomic<int> results{0};
         qth::pthread_t first = StartWaiter('A', &woken, &results);
         qth::pthread_mutex_lock(&other);
         EXPECT_EQ(qth::pthread_cond_wait(&condition_, &other), -1);
         qth::pthread_mutex_unlock(&other);
         EXPECT_EQ(qth::pthread_cond_signal(&condition_), 0);
         EXPECT_TRUE(WaitForWoken(woken, 1));
         EXPECT_TRUE(qth_test::Finish(first));
       }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    EXPECT_EQ(QueueLength(), 0u);
    EXPECT_EQ(ResultOfOneSignal(&condition_), 0) << "the signal went nowhere";
  }
  qth::pthread_mutex_destroy(&other);
}

// The lock-free count of waiters has one slot per handle's hash: a condition
// whose slot another holds goes without, and must still wake its waiters;
// once the holder is destroyed its handle is refused, not answered from the slot.
TEST_F(QthCondition, ConditionsSharingACountSlotKeepTheirSignals) {
  std::vector<qth::pthread_cond_t> made;
  qth::pthread_cond_t without = 0;
  while (without == 0 && made.size() < 100000) {
    qth::pthread_cond_t condition = 0;
    ASSERT_EQ(qth::pthread_cond_init(&condition, nullptr), 0);
    made.push_back(condition);
    const std::uint64_t slot = qth::detail::WaiterCountSlot(condition).load();
    if (slot >> 32 != condition) without = condition;
  }
  ASSERT_NE(without, 0u) << "no two conditions met in one slot";
  qth::pthread_cond_t holder =
      static_cast<qth::pthread_cond_t>(qth::detail::WaiterCountSlot(without).load() >> 32);

  EXPECT_EQ(ResultOfOneSignal(&without), 0);
  EXPECT_EQ(ResultOfOneSignal(&holder), 0);
  qth::pthread_cond_t destroyed = holder;
  ASSERT_EQ(qth::pthread_cond_destroy(&destroyed), 0);
  errno = 0;
  EXPECT_EQ(qth::pthread_cond_signal(&destroyed), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ResultOfOneSignal(&without), 0);
  for (qth::pthread_cond_t condition : made) {
    if (condition != holder) qth::pthread_cond_destroy(&condition);
  }
}

TEST_F(QthCondition, WaitersMustShareOneMutexWhileQueued) {
  std::vector<char> woken;
  std::atomic<int> results{0};
  qth::pthread_t first = StartWaiter('A', &woken, &results);

  qth::pthread_mutex_t other = nullptr;
  ASSERT_EQ(qth::pthread_mutex_init(&other, nullptr), 0);
  qth::pthread_mutex_lock(&other);
  const BSS1_Time deadline = After(10s);
  errno = 0;
  EXPECT_EQ(qth::pthread_cond_wait(&condition_, &other), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(qth::pthread_cond_timedwait(&condition_, &other, &deadline), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(QueueLength(), 1u);
  EXPECT_EQ(qth::pthread_mutex_unlock(&other), 0) << "a refused wait keeps the mutex";

  ASSERT_EQ(qth::pthread_cond_signal(&condition_), 0);
  ASSERT_TRUE(WaitForWoken(woken, 1));
  EXPECT_TRUE(qth_test::Finish(first));

  // The queue has emptied: any mutex is accepted now.
  qth::pthread_mutex_lock(&other);
  const BSS1_Time soon = After(20ms);
  errno = 0;
  EXPECT_EQ(qth::pthread_cond_timedwait(&condition_, &other, &soon), -1);
  EXPECT_EQ(errno, EAGAIN);
  qth::pthread_mutex_unlock(&other);
  qth::pthread_mutex_destroy(&other);
}

TEST_F(QthCondition, PassedDeadlineFailsAtOnceKeepingTheMutex) {
  BSS1_Time now{};
  BSS1_GetTime(&now);
  const BSS1_Time deadlines[] = {now, {now.seconds - 1, now.nanoseconds}, {0, 0}};
  qth::pthread_mutex_lock(&mutex_);
  for (const BSS1_Time& deadline : deadlines) {
    auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(qth::pthread_cond_timedwait(&condition_, &mutex_, &deadline), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(MutexHeldElsewhere());
  }
  qth::pthread_mutex_unlock(&mutex_);
  EXPECT_EQ(QueueLength(), 0u);
}

TEST_F(QthCondition, TimedOutWaitReturnsEagainWithTheMutexHeld) {
  qth::pthread_mutex_lock(&mutex_);
  const BSS1_Time deadline = After(150ms);
  auto start = std::chrono::steady_clock::now();
  errno = 0;
  EXPECT_EQ(qth::pthread_cond_timedwait(&condition_, &mutex_, &deadline), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);
  EXPECT_TRUE(MutexHeldElsewhere());
  qth::pthread_mutex_unlock(&mutex_);
  EXPECT_EQ(QueueLength(), 0u);
}

TEST_F(QthCondition, SignalBeforeTheDeadlineWakesTheTimedWaiter) {
  qth::pthread_mutex_lock(&mutex_);
  std::thread signaller([&] {
    // Gets the mutex only once the waiter is queued.
    qth::pthread_mutex_lock(&mutex_);
    qth::pthread_cond_signal(&condition_);
    qth::pthread_mutex_unlock(&mutex_);
  });
  const BSS1_Time deadline = After(30s);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(qth::pthread_cond_timedwait(&condition_, &mutex_, &deadline), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(MutexHeldElsewhere());
  qth::pthread_mutex_unlock(&mutex_);
  signaller.join();
}

// 4294968 seconds ahead wraps a 32-bit millisecond count to 704 ms; the wait
// must instead last until it is signalled.
TEST_F(QthCondition, FarDeadlineDoesNotWrapToAShortWait) {
  BSS1_Time deadline{};
  BSS1_GetTime(&deadline);
  deadline.seconds += 4294968;
  Gate done;
  int result = -2;
  qth::pthread_t waiter = qth_test::Start([&] {
    qth::pthread_mutex_lock(&mutex_);
    result = qth::pthread_cond_timedwait(&condition_, &mutex_, &deadline);
    qth::pthread_mutex_unlock(&mutex_);
    done.Open();
  });
  while (QueueLength() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(done.WaitFor(1200ms));
  ASSERT_EQ(qth::pthread_cond_signal(&condition_), 0);
  EXPECT_TRUE(done.WaitFor(10s));
  EXPECT_TRUE(qth_test::Finish(waiter));
  EXPECT_EQ(result, 0);
}

// A signal that takes a timed waiter's node just as its time runs out belongs
// to that waiter: either it reports success, or the signal went to the next
// waiter. It is never consumed by nobody.
TEST_F(QthCondition, SignalMeetingATimeOutIsNotLost) {
  auto* block = [&] {
    void* object = nullptr;
    EXPECT_EQ(RES1_Use(condition_, qth::detail::Components()->condition_class, &object), 0);
    return static_cast<qth::detail::QTHT_CAB*>(object);
  }();
  ASSERT_NE(block, nullptr);

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const BSS1_Time deadline = After(150ms);
    int timed_result = -2;
    Gate timed_done, other_done;
    qth::pthread_t timed = qth_test::Start([&] {
      qth::pthread_mutex_lock(&mutex_);
      timed_result = qth::pthread_cond_timedwait(&condition_, &mutex_, &deadline);
      qth::pthread_mutex_unlock(&mutex_);
      timed_done.Open();
    });
    while (QueueLength() < 1) std::this_thread::sleep_for(1ms);
    qth::pthread_t other = qth_test::Start([&] {
      qth::pthread_mutex_lock(&mutex_);
      qth::pthread_cond_wait(&condition_, &mutex_);
      qth::pthread_mutex_unlock(&mutex_);
      other_done.Open();
    });
    while (QueueLength() < 2) std::this_thread::sleep_for(1ms);

    // Hold the guard across the deadline: the signaller queues up on it
    // first, the timed-out waiter after it.
    std::thread signaller;
    {
      std::lock_guard<std::mutex> hold(block->guard);
      signaller = std::thread([&] { qth::pthread_cond_signal(&condition_); });
      std::this_thread::sleep_for(300ms);
    }
    signaller.join();
    ASSERT_TRUE(timed_done.WaitFor(10s));
    if (timed_result == 0) {
      EXPECT_FALSE(other_done.WaitFor(100ms)) << "one signal woke two waiters";
    } else {
      EXPECT_TRUE(other_done.WaitFor(10s)) << "the signal was lost";
    }
    qth::pthread_cond_broadcast(&condition_);
    EXPECT_TRUE(other_done.WaitFor(10s));
    EXPECT_TRUE(qth_test::Finish(timed));
    EXPECT_TRUE(qth_test::Finish(other));
  }
  RES1_Drop(condition_);
}

// A signaller sets a waiter's event after it let the condition's guard go.
// A wake-up that meets a time-out must still land before the waiter leaves,
// never on the waiter's next wait, here one on a condition nobody signals.
TEST_F(QthCondition, WakeUpMeetingATimeOutDoesNotWakeTheNextWait) {
  qth::pthread_cond_t quiet = 0;
  ASSERT_EQ(qth::pthread_cond_init(&quiet, nullptr), 0);
  std::atomic<bool> stop{false};
  std::thread signaller([&] {
    while (!stop) {
      qth::pthread_cond_signal(&condition_);
      std::this_thread::yield();
    }
  });
  int spurious = 0;
  std::thread waiter([&] {
    for (int round = 0; round < 200; ++round) {
      qth::pthread_mutex_lock(&mutex_);
      const BSS1_Time soon = After(1ms);
      qth::pthread_cond_timedwait(&condition_, &mutex_, &soon);
      const BSS1_Time later = After(5ms);
      if (qth::pthread_cond_timedwait(&quiet, &mutex_, &later) == 0) ++spurious;
      qth::pthread_mutex_unlock(&mutex_);
    }
  });
  waiter.join();
  stop = true;
  signaller.join();
  EXPECT_EQ(spurious, 0);
  qth::pthread_cond_destroy(&quiet);
}

// The wait must hold the mutex again whenever it reports success; when the
// mutex cannot be locked again, the wait says so.
TEST_F(QthCondition, FailedRelockIsReported) {
  int result = 0, error = 0;
  Gate locked, done;
  qth::pthread_t waiter = qth_test::Start([&] {
    qth::pthread_mutex_lock(&mutex_);
    locked.Open();
    errno = 0;
    result = qth::pthread_cond_wait(&condition_, &mutex_);
    error = errno;
    done.Open();
  });
  // The mutex is free once the waiter is queued; destroy it under our hold.
  locked.Wait();
  ASSERT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
  ASSERT_EQ(qth::pthread_mutex_destroy(&mutex_), 0);
  ASSERT_EQ(qth::pthread_cond_signal(&condition_), 0);
  ASSERT_TRUE(done.WaitFor(10s));
  EXPECT_TRUE(qth_test::Finish(waiter));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EINVAL);
}

TEST_F(QthCondition, DestroyedConditionLivesOnUntilItsLastWaiterLeaves) {
  std::vector<char> woken;
  std::atomic<int> results{0};
  qth::pthread_t waiter = StartWaiter('A', &woken, &results);

  ASSERT_EQ(qth::pthread_cond_destroy(&condition_), 0);
  // The waiter still holds the block: the handle still works for it.
  ASSERT_EQ(qth::pthread_cond_signal(&condition_), 0);
  ASSERT_TRUE(WaitForWoken(woken, 1));
  EXPECT_TRUE(qth_test::Finish(waiter));
  EXPECT_EQ(results, 1);

  qth::pthread_mutex_lock(&mutex_);
  const BSS1_Time deadline = After(10s);
  using Call = std::function<int()>;
  const std::pair<const char*, Call> calls[] = {
      {"wait", [&] { return qth::pthread_cond_wait(&condition_, &mutex_); }},
      {"timedwait", [&] { return qth::pthread_cond_timedwait(&condition_, &mutex_, &deadline); }},
      {"signal", [&] { return qth::pthread_cond_signal(&condition_); }},
      {"broadcast", [&] { return qth::pthread_cond_broadcast(&condition_); }},
      {"destroy", [&] { return qth::pthread_cond_destroy(&condition_); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  qth::pthread_mutex_unlock(&mutex_);
}

TEST_F(QthCondition, HandlesOfOtherClassesAreRefused) {
  qth::pthread_t thread = qth::pthread_self();
  qth::pthread_cond_t not_a_condition = thread;
  errno = 0;
  EXPECT_EQ(qth::pthread_cond_destroy(&not_a_condition), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(qth::pthread_cond_signal(&not_a_condition), -1);
  // The thread's registration survived.
  EXPECT_EQ(qth::pthread_self(), thread);
  EXPECT_EQ(qth::pthread_detach_6201(thread), EINVAL) << "still a valid, detached thread";
}

}  // namespace
