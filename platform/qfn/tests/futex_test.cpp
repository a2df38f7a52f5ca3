// The futex helper against the kernel: a wait that the word's value refuses, a wait that
// runs out, a wake that ends a sleep, and the owner-id lock.
#include "qfn/futex.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

namespace {

TEST(QfnFutex, WaitEndsAtOnceOrAfterItsTime) {
  std::atomic<uint32_t> word{1};
  errno = 0;
  EXPECT_EQ(qfn::FutexWait(&word, 2), -1);
  EXPECT_EQ(errno, EAGAIN);
  const timespec brief{0, 1000000};
  EXPECT_EQ(qfn::FutexWait(&word, 1, &brief), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(qfn::FutexWake(&word, qfn::kFutexWakeAll), 0);
}

TEST(QfnFutex, WakeEndsASleep) {
  std::atomic<uint32_t> word{0};
  std::thread waker([&word] {
    word.store(1);
    qfn::FutexWake(&word, 1);
  });
  while (word.load() == 0) qfn::FutexWait(&word, 0);
  waker.join();
  EXPECT_EQ(word.load(), 1u);
}

TEST(QfnFutex, OwnerIdLockTakenAndGiven) {
  const auto self = static_cast<uint32_t>(syscall(SYS_gettid));
  std::atomic<uint32_t> word{0};
  ASSERT_EQ(qfn::FutexLockPi(&word, true), 0);
  EXPECT_EQ(word.load(), self);
  EXPECT_EQ(qfn::FutexUnlockPi(&word), 0);
  EXPECT_EQ(word.load(), 0u);
  ASSERT_EQ(qfn::FutexLockPi(&word, false), 0);
  // Held by this thread: another thread's trylock is refused.
  int other_result = 0, other_errno = 0;
  std::thread other([&] {
    other_result = qfn::FutexLockPi(&word, true);
    other_errno = errno;
  });
  other.join();
  EXPECT_EQ(other_result, -1);
  EXPECT_EQ(other_errno, EWOULDBLOCK);
  EXPECT_EQ(qfn::FutexUnlockPi(&word), 0);
}

}  // namespace
