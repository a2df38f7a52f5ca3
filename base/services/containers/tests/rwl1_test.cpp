/*
 * Checks the lock's ordering, its return codes and its exclusion with real threads. The ordering
 * tests hold the lock in the main thread, start the others and use eventually to see them queued
 * before letting go, so the outcome does not depend on thread start-up time. The remaining tests
 * cover destroyed or unmarked objects and a mixed load of readers and writers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "qbscore/rwl1.h"

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the predicate holds; the lock's counts are read under
// its mutex.
template <typename Pred>
bool eventually(RWL1_lock_t* lock, Pred pred) {
  // At most 2000 tries with a pause of 1 ms, so a lock that never gets there fails after two
  // seconds or a little more.
  for (int i = 0; i < 2000; ++i) {
    qth::pthread_mutex_lock(&lock->mutex);
    // A waiter raises its queue count under this mutex and frees it by waiting, so a count seen
    // here means the thread really waits.
    bool ok = pred(*lock);
    qth::pthread_mutex_unlock(&lock->mutex);
    if (ok) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

class QbsRwlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RWL1_Init(&lock), 0u); }
  void TearDown() override { RWL1_Destroy(&lock); }
  RWL1_lock_t lock{};
};

TEST_F(QbsRwlTest, QueuedWriterHoldsBackNewReaders) {
  ASSERT_EQ(RWL1_ReadLock(&lock), 0u);
  std::atomic<int> order{0};
  // Plain ints are enough: each is written by one thread and read after that thread is joined.
  int writer_at = 0, reader_at = 0;
  std::thread writer([&] {
    RWL1_WriteLock(&lock);
    writer_at = ++order;
    RWL1_WriteUnlock(&lock);
  });
  ASSERT_TRUE(eventually(&lock, [](const RWL1_lock_t& l) { return l.writers_queued == 1; }));
  // Starts while the main thread still holds a read lock, so it is the queued writer alone that
  // holds this reader back.
  std::thread reader([&] {
    RWL1_ReadLock(&lock);
    reader_at = ++order;
    RWL1_ReadUnlock(&lock);
  });
  ASSERT_TRUE(eventually(&lock, [](const RWL1_lock_t& l) { return l.readers_queued == 1; }));
  EXPECT_EQ(order.load(), 0);
  // The last reader leaving signals the writer; the reader gets in after the writer's unlock.
  ASSERT_EQ(RWL1_ReadUnlock(&lock), 0u);
  writer.join();
  reader.join();
  EXPECT_EQ(writer_at, 1);
  EXPECT_EQ(reader_at, 2);
}

TEST_F(QbsRwlTest, WriteUnlockWakesOneWriterBeforeAnyReaderThenAllReaders) {
  ASSERT_EQ(RWL1_WriteLock(&lock), 0u);
  std::atomic<int> writers_in{0}, readers_in{0};
  std::thread w2([&] {
    RWL1_WriteLock(&lock);
    ++writers_in;
    // Gives the readers time to get in if the unlock had woken them too early.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(readers_in.load(), 0);
    RWL1_WriteUnlock(&lock);
  });
  ASSERT_TRUE(eventually(&lock, [](const RWL1_lock_t& l) { return l.writers_queued == 1; }));
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      RWL1_ReadLock(&lock);
      ++readers_in;
      // All three get in together: none leaves before the others arrived.
      while (readers_in.load() < 3) std::this_thread::yield();
      RWL1_ReadUnlock(&lock);
    });
  ASSERT_TRUE(eventually(&lock, [](const RWL1_lock_t& l) { return l.readers_queued == 3; }));
  ASSERT_EQ(RWL1_WriteUnlock(&lock), 0u);
  w2.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(writers_in.load(), 1);
  EXPECT_EQ(readers_in.load(), 3);
}

TEST_F(QbsRwlTest, DestroyRefusesBusyLockAndLaterCallsSeeNoLock) {
  ASSERT_EQ(RWL1_ReadLock(&lock), 0u);
  // 3 is RWL1_BUSY and the 2 further down is RWL1_NOT_A_LOCK.
  EXPECT_EQ(RWL1_Destroy(&lock), 3u);
  EXPECT_EQ(RWL1_ReadUnlock(&lock), 0u);
  EXPECT_EQ(RWL1_ReadUnlock(&lock), 0u);  // unheld: no count changes
  EXPECT_EQ(lock.readers_active, 0);
  EXPECT_EQ(RWL1_WriteLock(&lock), 0u);  // still usable after the refusal
  EXPECT_EQ(RWL1_WriteUnlock(&lock), 0u);
  // Succeeds now that nothing is held, and clears the eyecatcher the next three calls look for.
  EXPECT_EQ(RWL1_Destroy(&lock), 0u);
  EXPECT_EQ(RWL1_ReadLock(&lock), 2u);
  EXPECT_EQ(RWL1_WriteLock(&lock), 2u);
  EXPECT_EQ(RWL1_Destroy(&lock), 2u);
  ASSERT_EQ(RWL1_Init(&lock), 0u);  // for TearDown
}

TEST(QbsRwlObject, ForeignMemoryIsNotALock) {
  RWL1_lock_t junk{};
  // One below the real eyecatcher. The calls must turn back before the mutex, which was never
  // initialised here.
  junk.eyecatcher = 0xBA5EBA10u;
  EXPECT_EQ(RWL1_ReadLock(&junk), 2u);
  EXPECT_EQ(RWL1_ReadUnlock(&junk), 2u);
  EXPECT_EQ(RWL1_WriteLock(&junk), 2u);
  EXPECT_EQ(RWL1_WriteUnlock(&junk), 2u);
  EXPECT_EQ(RWL1_Destroy(&junk), 2u);
}

// Readers check that no writer is inside; writers check that they are alone.
TEST_F(QbsRwlTest, StressKeepsExclusion) {
  std::atomic<int> readers{0}, writers{0}, faults{0};
  // Deliberately not atomic: the lock alone protects it, so lost updates would show in the final
  // sum.
  long long shared = 0;
  auto reader = [&] {
    for (int i = 0; i < 2000; ++i) {
      RWL1_ReadLock(&lock);
      ++readers;
      if (writers.load()) ++faults;
      // volatile keeps the read from being optimised away.
      volatile long long seen = shared;
      (void)seen;
      --readers;
      RWL1_ReadUnlock(&lock);
    }
  };
  auto writer = [&] {
    for (int i = 0; i < 1000; ++i) {
      RWL1_WriteLock(&lock);
      // ++writers gives 1 for a writer that is alone; a higher value or a reader inside counts as
      // a fault.
      if (++writers != 1 || readers.load()) ++faults;
      ++shared;
      --writers;
      RWL1_WriteUnlock(&lock);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back(reader);
  for (int i = 0; i < 3; ++i) threads.emplace_back(writer);
  for (auto& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
  // Three writers with 1000 rounds each.
  EXPECT_EQ(shared, 3000);
  // Once the threads are joined the counts can be read without the mutex, and all must be back at
  // 0.
  EXPECT_EQ(lock.readers_active + lock.readers_queued + lock.writers_active + lock.writers_queued, 0);
}

}  // namespace
