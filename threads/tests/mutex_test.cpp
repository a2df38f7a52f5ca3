// Mutexes: recursion, owner checks, refusals and abandoned mutexes.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "qtest/trace_capture.h"
#include "qth/pthread.h"
#include "test_support.h"

namespace {

using qth::pthread_mutex_t;

class QthMutex : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(qth::pthread_mutex_init(&mutex_, nullptr), 0); }
  void TearDown() override {
    if (mutex_ != nullptr) {
      EXPECT_EQ(qth::pthread_mutex_destroy(&mutex_), 0);
    }
  }

  // The result and errno of a call made on another thread.
  template <typename Call>
  std::pair<int, int> OnOtherThread(Call call) {
    std::pair<int, int> outcome{0, 0};
    std::thread([&] {
      errno = 0;
      outcome.first = call();
      outcome.second = errno;
    }).join();
    return outcome;
  }

  pthread_mutex_t mutex_ = nullptr;
};

TEST_F(QthMutex, NoMutexIsRefusedWithEinval) {
  using Call = int (*)(pthread_mutex_t*);
  const std::pair<const char*, Call> calls[] = {
      {"lock", qth::pthread_mutex_lock},
      {"trylock", qth::pthread_mutex_trylock},
      {"unlock", qth::pthread_mutex_unlock},
      {"destroy", qth::pthread_mutex_destroy},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    pthread_mutex_t none = nullptr;
    errno = 0;
    EXPECT_EQ(call(&none), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(call(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
  }
}

// Entry and exit of lock and unlock are traced while that level is on, also for a free
// mutex; with it off they lock alike, without a line.
TEST_F(QthMutex, LockAndUnlockTraceEntryAndExitOnlyWhenAskedTo) {
  auto lines_of = [](qtest::TraceCapture& trace, const char* function) {
    int count = 0;
    for (const std::string& line : trace.Lines())
      count += line.find(std::string(" QTH ") + function + " ") != std::string::npos &&
               (line.find(" Entry") != std::string::npos ||
                line.find(" Exit: 0x0") != std::string::npos);
    return count;
  };
  {
    qtest::TraceCapture trace("(COMP:QTH ENTRY)");
    EXPECT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
    EXPECT_EQ(qth::pthread_mutex_unlock(&mutex_), 0);
    EXPECT_EQ(lines_of(trace, "pthread_mutex_lock"), 2) << trace.Text();
    EXPECT_EQ(lines_of(trace, "pthread_mutex_unlock"), 2) << trace.Text();
  }
  qtest::TraceCapture trace("ERROR");
  EXPECT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
  EXPECT_EQ(qth::pthread_mutex_trylock(&mutex_), 0) << "the owner's second hold";
  EXPECT_EQ(qth::pthread_mutex_unlock(&mutex_), 0);
  EXPECT_EQ(qth::pthread_mutex_unlock(&mutex_), 0);
  EXPECT_EQ(lines_of(trace, "pthread_mutex_lock") + lines_of(trace, "pthread_mutex_unlock"), 0);
  errno = 0;
  EXPECT_EQ(qth::pthread_mutex_unlock(&mutex_), -1) << "no hold is left to give back";
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(QthMutex, OwnerMayLockAgainAndMustUnlockAsOften) {
  ASSERT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
  ASSERT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
  ASSERT_EQ(qth::pthread_mutex_trylock(&mutex_), 0);

  for (int held = 3; held > 0; --held) {
    auto [result, error] = OnOtherThread([&] { return qth::pthread_mutex_trylock(&mutex_); });
    EXPECT_EQ(result, -1) << "still held " << held << " times";
    EXPECT_EQ(error, EBUSY);
    ASSERT_EQ(qth::pthread_mutex_unlock(&mutex_), 0);
  }

  auto [result, error] = OnOtherThread([&] {
    int locked = qth::pthread_mutex_trylock(&mutex_);
    if (locked == 0) qth::pthread_mutex_unlock(&mutex_);
    return locked;
  });
  EXPECT_EQ(result, 0);
  // One unlock more than locks: the caller no longer owns it.
  errno = 0;
  EXPECT_EQ(qth::pthread_mutex_unlock(&mutex_), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(QthMutex, UnlockByAnotherThreadIsRefusedAndLeavesTheLock) {
  ASSERT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
  auto [result, error] = OnOtherThread([&] { return qth::pthread_mutex_unlock(&mutex_); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EAGAIN);
  auto [tried, busy] = OnOtherThread([&] { return qth::pthread_mutex_trylock(&mutex_); });
  EXPECT_EQ(tried, -1);
  EXPECT_EQ(busy, EBUSY);
  EXPECT_EQ(qth::pthread_mutex_unlock(&mutex_), 0);
}

TEST_F(QthMutex, LockWaitsForTheOwner) {
  ASSERT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
  qth_test::Gate locked;
  std::thread waiter([&] {
    EXPECT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
    locked.Open();
    EXPECT_EQ(qth::pthread_mutex_unlock(&mutex_), 0);
  });
  EXPECT_FALSE(locked.WaitFor(std::chrono::milliseconds(100)));
  ASSERT_EQ(qth::pthread_mutex_unlock(&mutex_), 0);
  EXPECT_TRUE(locked.WaitFor(std::chrono::seconds(10)));
  waiter.join();
}

TEST_F(QthMutex, DestroyClearsTheValueAndLaterLocksGetEinval) {
  ASSERT_EQ(qth::pthread_mutex_destroy(&mutex_), 0);
  EXPECT_EQ(mutex_, nullptr);
  errno = 0;
  EXPECT_EQ(qth::pthread_mutex_lock(&mutex_), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(QthMutex, DestroyByTheOwnerReleasesEveryHold) {
  ASSERT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
  ASSERT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
  EXPECT_EQ(qth::pthread_mutex_destroy(&mutex_), 0);
  EXPECT_EQ(mutex_, nullptr);
}

TEST_F(QthMutex, DestroyOfAMutexHeldElsewhereIsRefused) {
  qth_test::Gate locked, release;
  std::thread owner([&] {
    ASSERT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
    locked.Open();
    release.Wait();
  });
  locked.Wait();
  pthread_mutex_t held = mutex_;
  errno = 0;
  EXPECT_EQ(qth::pthread_mutex_destroy(&held), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(held, nullptr);
  release.Open();
  owner.join();
  // The owner ended holding it; the block survived and can still be used.
}

// A mutex whose owner ended without unlocking it passes to the next locker,
// through lock and trylock alike, and stays usable afterwards.
TEST_F(QthMutex, AbandonedMutexCountsAsObtained) {
  using Call = int (*)(pthread_mutex_t*);
  const std::pair<const char*, Call> takers[] = {
      {"lock", qth::pthread_mutex_lock},
      {"trylock", qth::pthread_mutex_trylock},
  };
  for (const auto& [name, take] : takers) {
    SCOPED_TRACE(name);
    std::thread([&] { ASSERT_EQ(qth::pthread_mutex_lock(&mutex_), 0); }).join();
    ASSERT_EQ(take(&mutex_), 0);
    auto [result, error] = OnOtherThread([&] { return qth::pthread_mutex_trylock(&mutex_); });
    EXPECT_EQ(result, -1) << "the taker must own it";
    EXPECT_EQ(error, EBUSY);
    ASSERT_EQ(qth::pthread_mutex_unlock(&mutex_), 0);
    auto [later, ignored] = OnOtherThread([&] {
      int locked = qth::pthread_mutex_lock(&mutex_);
      if (locked == 0) qth::pthread_mutex_unlock(&mutex_);
      return locked;
    });
    EXPECT_EQ(later, 0);
  }
}

// A locker that already sleeps on the mutex when its owner ends gets it, and
// owns it: another thread is refused, the locker's unlock is accepted.
TEST_F(QthMutex, WaiterGetsTheMutexWhenItsOwnerEndsHoldingIt) {
  qth_test::Gate locked;
  std::thread owner([&] {
    ASSERT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
    locked.Open();
    // Long enough for the main thread to block on the mutex.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  locked.Wait();
  errno = 0;
  EXPECT_EQ(qth::pthread_mutex_lock(&mutex_), 0);
  EXPECT_EQ(errno, 0) << "a lock that succeeds leaves errno alone";
  owner.join();
  auto [result, error] = OnOtherThread([&] { return qth::pthread_mutex_trylock(&mutex_); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EBUSY);
  EXPECT_EQ(qth::pthread_mutex_unlock(&mutex_), 0);
  EXPECT_EQ(qth::pthread_mutex_unlock(&mutex_), -1) << "released once, held no more";
}

// Contended locking keeps the section exclusive and every lock paired with
// its unlock: threads that lock (some of them twice) and unlock in a loop
// never see another thread inside, and the mutex ends free.
TEST_F(QthMutex, ContendedLockingStaysExclusive) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 2000;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failures{0};
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const bool twice = (round + t) % 3 == 0;
        if (qth::pthread_mutex_lock(&mutex_) != 0) ++failures;
        if (twice && qth::pthread_mutex_lock(&mutex_) != 0) ++failures;
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++counter;
        inside.fetch_sub(1);
        if (twice && qth::pthread_mutex_unlock(&mutex_) != 0) ++failures;
        if (qth::pthread_mutex_unlock(&mutex_) != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  auto [result, error] = OnOtherThread([&] {
    int taken = qth::pthread_mutex_trylock(&mutex_);
    if (taken == 0) qth::pthread_mutex_unlock(&mutex_);
    return taken;
  });
  EXPECT_EQ(result, 0) << "errno " << error;
}

}  // namespace
