// History file locks: one holder per file name, any thread may release.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "qys/file_locks.h"

namespace {

TEST(QysFileLocksTest, ArgumentsAndSequence) {
  uint32_t reserved = 99;
  EXPECT_EQ(1u, QYS_LockHistoryFile(1, "DSKTAB", &reserved));
  EXPECT_EQ(0u, reserved);
  EXPECT_EQ(1u, QYS_LockHistoryFile(0, "", &reserved));
  EXPECT_EQ(1u, QYS_UnlockHistoryFile(0, nullptr, &reserved));
  EXPECT_EQ(4u, QYS_UnlockHistoryFile(0, "NEVER", &reserved));
  EXPECT_EQ(0u, QYS_LockHistoryFile(0, "DSKTAB", &reserved));
  EXPECT_EQ(0u, QYS_UnlockHistoryFile(0, "DSKTAB", &reserved));
  EXPECT_EQ(4u, QYS_UnlockHistoryFile(0, "DSKTAB", &reserved));
  // The record is free again: a lock does not wait.
  EXPECT_EQ(0u, QYS_LockHistoryFile(0, "DSKTAB", &reserved));
  EXPECT_EQ(0u, QYS_UnlockHistoryFile(0, "DSKTAB", &reserved));
}

TEST(QysFileLocksTest, SecondHolderWaitsForTheFirst) {
  ASSERT_EQ(0u, QYS_LockHistoryFile(0, "DSKTAB", nullptr));
  std::atomic<bool> otherNameDone{false}, sameNameDone{false};
  std::thread other([&] {
    EXPECT_EQ(0u, QYS_LockHistoryFile(0, "CPUTAB", nullptr));
    otherNameDone = true;
    EXPECT_EQ(0u, QYS_UnlockHistoryFile(0, "CPUTAB", nullptr));
  });
  std::thread same([&] {
    EXPECT_EQ(0u, QYS_LockHistoryFile(0, "DSKTAB", nullptr));
    sameNameDone = true;
    EXPECT_EQ(0u, QYS_UnlockHistoryFile(0, "DSKTAB", nullptr));
  });
  other.join();  // another name does not wait; its unlock wakes the waiter without letting it in
  EXPECT_TRUE(otherNameDone);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(sameNameDone);
  EXPECT_EQ(0u, QYS_UnlockHistoryFile(0, "DSKTAB", nullptr));
  same.join();
  EXPECT_TRUE(sameNameDone);
}

}  // namespace

// The holder asking again is refused instead of waiting for itself; others still wait.
TEST(QysFileLocksTest, TheHolderAskingAgainIsRefused) {
  ASSERT_EQ(0u, QYS_LockHistoryFile(0, "SELFTAB", nullptr));
  EXPECT_EQ(4u, QYS_LockHistoryFile(0, "SELFTAB", nullptr));
  std::atomic<bool> locked{false};
  std::thread other([&] {
    EXPECT_EQ(0u, QYS_LockHistoryFile(0, "SELFTAB", nullptr));
    locked = true;
    EXPECT_EQ(0u, QYS_UnlockHistoryFile(0, "SELFTAB", nullptr));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(locked.load());
  EXPECT_EQ(0u, QYS_UnlockHistoryFile(0, "SELFTAB", nullptr));
  other.join();
  EXPECT_TRUE(locked.load());
}
