// Many threads at once: thousands created, joined and detached, with keys,
// clean-up handlers, mutexes and conditions in use. Run under the sanitizers
// it shows races on blocks, leaks and double frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qth/pthread.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> routines{0};
std::atomic<int> handlers{0};
std::atomic<int> destructors{0};
qth::pthread_key_t key = 0;

void CountDestructor(void*) { ++destructors; }
void CountHandler(void*) { ++handlers; }

// A worker's life: a key value and a clean-up handler, both run at its end.
void* Worker(void*) {
  (qth::pthread_cleanup_push)(CountHandler, nullptr);
  qth::pthread_setspecific(key, &routines);
  ++routines;
  return nullptr;
}

class QthStress : public ::testing::Test {
 protected:
  void SetUp() override {
    routines = handlers = destructors = 0;
    ASSERT_EQ(qth::pthread_key_create(&key, CountDestructor), 0);
  }

  // Waits until every count has reached `total`.
  static bool AllEnded(int total) {
    for (int i = 0; i < 3000; ++i) {
      if (routines == total && handlers == total && destructors == total) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

TEST_F(QthStress, ThousandsOfThreadsCreatedJoinedAndDetached) {
  constexpr int kDrivers = 16;
  constexpr int kPerDriver = 150;
  constexpr int kBatch = 10;
  std::atomic<int> failures{0};
  std::vector<qth::pthread_t> drivers;
  for (int d = 0; d < kDrivers; ++d) {
    drivers.push_back(qth_test::Start([&] {
      for (int done = 0; done < kPerDriver; done += kBatch) {
        qth::pthread_t batch[kBatch];
        for (qth::pthread_t& thread : batch) {
          if (qth::pthread_create(&thread, nullptr, Worker, nullptr) != 0) ++failures;
        }
        for (qth::pthread_t& thread : batch) {
          if (!qth_test::Finish(thread)) ++failures;
        }
      }
    }));
  }
  for (qth::pthread_t driver : drivers) ASSERT_TRUE(qth_test::Finish(driver));
  EXPECT_EQ(failures, 0);
  // Every joined worker had finished its clean-up when its join returned.
  EXPECT_EQ(routines, kDrivers * kPerDriver);
  EXPECT_EQ(handlers, kDrivers * kPerDriver);
  EXPECT_EQ(destructors, kDrivers * kPerDriver);
}

TEST_F(QthStress, ThousandsOfDetachedThreads) {
  constexpr int kThreads = 2000;
  std::vector<qth::pthread_t> threads(kThreads);
  int started = 0;
  for (qth::pthread_t& thread : threads) {
    int result = qth::pthread_create_6201(&thread, nullptr, Worker, nullptr);
    if (result == EAGAIN) {
      // Too many threads at once for the system: let some end first.
      std::this_thread::sleep_for(10ms);
      result = qth::pthread_create_6201(&thread, nullptr, Worker, nullptr);
    }
    ASSERT_EQ(result, 0);
    ++started;
  }
  ASSERT_TRUE(AllEnded(started));
  // Each block is freed at its thread's end: every handle becomes invalid.
  for (qth::pthread_t thread : threads) {
    for (int i = 0; i < 1000 && qth::pthread_detach_6201(thread) != -1; ++i) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(qth::pthread_detach_6201(thread), -1);
  }
}

// Producers and consumers through one bounded queue, with waits timed and
// untimed: every item arrives exactly once.
TEST_F(QthStress, ProducersAndConsumersShareABoundedQueue) {
  constexpr int kProducers = 6;
  constexpr int kConsumers = 6;
  constexpr int kItems = 3000;
  constexpr size_t kBound = 8;
  qth::pthread_mutex_t mutex = nullptr;
  qth::pthread_cond_t not_empty = 0, not_full = 0;
  ASSERT_EQ(qth::pthread_mutex_init(&mutex, nullptr), 0);
  ASSERT_EQ(qth::pthread_cond_init(&not_empty, nullptr), 0);
  ASSERT_EQ(qth::pthread_cond_init(&not_full, nullptr), 0);
  std::deque<int> queue;
  std::vector<int> seen(kProducers * kItems, 0);
  int producers_left = kProducers;

  std::vector<qth::pthread_t> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.push_back(qth_test::Start([&, p] {
      for (int i = 0; i < kItems; ++i) {
        qth::pthread_mutex_lock(&mutex);
        while (queue.size() >= kBound) qth::pthread_cond_wait(&not_full, &mutex);
        queue.push_back(p * kItems + i);
        qth::pthread_cond_signal(&not_empty);
        qth::pthread_mutex_unlock(&mutex);
      }
      qth::pthread_mutex_lock(&mutex);
      --producers_left;
      qth::pthread_cond_broadcast(&not_empty);
      qth::pthread_mutex_unlock(&mutex);
    }));
  }
  for (int c = 0; c < kConsumers; ++c) {
    threads.push_back(qth_test::Start([&] {
      qth::pthread_mutex_lock(&mutex);
      for (;;) {
        while (queue.empty() && producers_left > 0) {
          BSS1_Time deadline{};
          BSS1_GetTime(&deadline);
          deadline.nanoseconds = (deadline.nanoseconds + 2000000) % 1000000000;
          if (deadline.nanoseconds < 2000000) ++deadline.seconds;
          qth::pthread_cond_timedwait(&not_empty, &mutex, &deadline);
        }
        if (queue.empty()) break;
        ++seen[queue.front()];
        queue.pop_front();
        qth::pthread_cond_signal(&not_full);
      }
      qth::pthread_mutex_unlock(&mutex);
    }));
  }
  for (qth::pthread_t thread : threads) ASSERT_TRUE(qth_test::Finish(thread));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kProducers * kItems);
  EXPECT_EQ(qth::pthread_cond_destroy(&not_empty), 0);
  EXPECT_EQ(qth::pthread_cond_destroy(&not_full), 0);
  EXPECT_EQ(qth::pthread_mutex_destroy(&mutex), 0);
}

}  // namespace
