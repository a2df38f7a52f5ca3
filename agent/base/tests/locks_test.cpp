// The framework's locks, alone and under concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "qgn/framework.h"
#include "qgn/locks.h"

namespace {

using namespace std::chrono_literals;

// Waits until the condition holds or a generous limit passes.
template <typename F>
bool Eventually(F condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

TEST(VexoLock, FirstLocksSetTheFrameworkUpOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      ++ready;
      while (ready < 8) {
      }
      Vexo_Lock lock;
      Vexo_LockMutex guard(&lock);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_NE(Novem_LockPool(), nullptr);
  // Locks made with new come from the pool, and go back to it.
  Vexo_Lock* a = new Vexo_Lock;
  delete a;
  Vexo_Lock* b = new Vexo_Lock;
  EXPECT_EQ(a, b);
  delete b;
}

TEST(VexoLock, GuardsACounter) {
  Vexo_Lock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 20000; ++n) {
        Vexo_LockMutex guard(&lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

TEST(VexoRWLock, ReadersShareEvenWithAWriterWaiting) {
  Vexo_RWLock lock;
  lock.GetReaderLock();
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    lock.GetWriterLock();
    writerIn = true;
    lock.ReleaseWriterLock();
  });
  std::this_thread::sleep_for(20ms);
  std::atomic<bool> secondReader{false};
  std::thread reader([&] {
    lock.GetReaderLock();
    secondReader = true;
    lock.ReleaseReaderLock();
  });
  EXPECT_TRUE(Eventually([&] { return secondReader.load(); }));
  EXPECT_FALSE(writerIn);
  lock.ReleaseReaderLock();
  reader.join();
  writer.join();
  EXPECT_TRUE(writerIn);
}

TEST(VexoRWLock, ReleasingWriterWakesTheWaitingWriterBeforeReaders) {
  Vexo_RWLock lock(2);  // taken as writer
  std::atomic<int> order{0};
  std::atomic<int> writerAt{0};
  std::atomic<int> readerAt{0};
  std::thread writer([&] {
    lock.GetWriterLock();
    writerAt = ++order;
    std::this_thread::sleep_for(20ms);
    lock.ReleaseWriterLock();
  });
  std::this_thread::sleep_for(20ms);
  std::thread reader([&] {
    lock.GetReaderLock();
    readerAt = ++order;
    lock.ReleaseReaderLock();
  });
  std::this_thread::sleep_for(20ms);
  lock.ReleaseWriterLock();
  writer.join();
  reader.join();
  EXPECT_EQ(writerAt, 1);
  EXPECT_EQ(readerAt, 2);
}

TEST(VexoRWLock, WritersExcludeEveryoneUnderLoad) {
  Vexo_RWLock lock;
  int value = 0;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 2000; ++n) {
        lock.GetWriterLock();
        int v = value;
        value = v + 1;
        lock.ReleaseWriterLock();
      }
    });
    threads.emplace_back([&] {
      for (int n = 0; n < 2000; ++n) {
        lock.GetReaderLock();
        int a = value;
        int b = value;
        if (a != b) torn = true;
        lock.ReleaseReaderLock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(value, 6000);
  EXPECT_FALSE(torn);
}

TEST(VexoRecursiveLock, OwnerNeedsAsManyUnlocks) {
  Vexo_RecursiveLock lock;
  lock.Lock();
  lock.Lock();
  lock.Lock();
  std::atomic<bool> otherIn{false};
  std::thread other([&] {
    lock.Lock();
    otherIn = true;
    lock.Unlock();
  });
  lock.Unlock();
  lock.Unlock();
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(otherIn);
  lock.Unlock();
  other.join();
  EXPECT_TRUE(otherIn);
}

TEST(LockPools, HandOutRoundRobin) {
  Vexo_LockPool pool(3);
  Vexo_Lock* first = pool.AcquireLock();
  Vexo_Lock* second = pool.AcquireLock();
  Vexo_Lock* third = pool.AcquireLock();
  EXPECT_EQ(pool.AcquireLock(), first);
  EXPECT_EQ(second - first, 1);
  EXPECT_EQ(first - third, 1);  // 1, 2, 0: the first hand-out is index 1

  Vexo_RecursiveLockPool single(1);
  EXPECT_EQ(single.AcquireLock(), single.AcquireLock());
}

}  // namespace
