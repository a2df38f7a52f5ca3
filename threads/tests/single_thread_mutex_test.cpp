// A mutex taken while the process still has one thread, where a lock and an unlock of a
// free mutex need no locked instruction, is held as firmly as any: a thread started
// later is refused it until every hold is given back. Runs in a process of its own,
// which has one thread until the test starts the second.
#include <gtest/gtest.h>
#include <sys/single_threaded.h>

#include <thread>

#include "qth/pthread.h"

namespace {

// The result of a trylock on a thread of its own, which gives back what it took.
int TrylockElsewhere(qth::pthread_mutex_t* mutex) {
  int result = 0;
  std::thread([&] {
    result = qth::pthread_mutex_trylock(mutex);
    if (result == 0) qth::pthread_mutex_unlock(mutex);
  }).join();
  return result;
}

TEST(QthSingleThreadMutex, HoldsTakenBeforeASecondThreadStayExclusive) {
  ASSERT_NE(__libc_single_threaded, 0) << "the process already has a second thread";
  qth::pthread_mutex_t mutex = nullptr;
  ASSERT_EQ(qth::pthread_mutex_init(&mutex, nullptr), 0);
  ASSERT_EQ(qth::pthread_mutex_lock(&mutex), 0);
  ASSERT_EQ(qth::pthread_mutex_lock(&mutex), 0);
  ASSERT_EQ(qth::pthread_mutex_unlock(&mutex), 0);
  ASSERT_NE(__libc_single_threaded, 0) << "the holds were taken with one thread";
  EXPECT_EQ(TrylockElsewhere(&mutex), -1) << "one hold is left";
  EXPECT_EQ(qth::pthread_mutex_unlock(&mutex), 0);
  EXPECT_EQ(TrylockElsewhere(&mutex), 0) << "every hold was given back";
  EXPECT_EQ(qth::pthread_mutex_unlock(&mutex), -1) << "no hold is left to give back";
  EXPECT_EQ(qth::pthread_mutex_destroy(&mutex), 0);
}

}  // namespace
