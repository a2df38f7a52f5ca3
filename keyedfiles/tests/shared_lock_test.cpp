// The store's reader-writer lock: readers hold it together, a writer alone, and a writer
// that waits holds new readers back so that a stream of reads cannot keep it out.
#include "files/shared_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace qbsfiles {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

TEST(SharedLock, ReadersShareItAndAWriterHasItAlone) {
  SharedLock lock;
  {
    std::shared_lock<SharedLock> first(lock);
    bool second = false;
    bool writer = true;
    std::thread([&] {
      second = lock.try_lock_shared();
      if (second) lock.unlock_shared();
      writer = lock.try_lock();
      if (writer) lock.unlock();
    }).join();
    EXPECT_TRUE(second) << "a second reader waited for the first";
    EXPECT_FALSE(writer) << "a writer came in beside a reader";
  }
  std::lock_guard<SharedLock> writing(lock);
  bool reader = true;
  std::thread([&] {
    reader = lock.try_lock_shared();
    if (reader) lock.unlock_shared();
  }).join();
  EXPECT_FALSE(reader) << "a reader came in beside a writer";
}

TEST(SharedLock, AWaitingWriterHoldsNewReadersBackAndGetsTheLockWhenTheReadersLeave) {
  SharedLock lock;
  std::atomic<bool> written{false};
  lock.lock_shared();
  std::thread writer([&] {
    std::lock_guard<SharedLock> writing(lock);
    written = true;
  });
  // Once the writer waits, a reader asking now is refused: without that, readers that
  // overlap one another would keep the writer out for as long as they came.
  bool heldBack = false;
  for (auto limit = std::chrono::steady_clock::now() + kDeadline;
       !heldBack && std::chrono::steady_clock::now() < limit; std::this_thread::yield()) {
    if (lock.try_lock_shared())
      lock.unlock_shared();
    else
      heldBack = true;
  }
  EXPECT_TRUE(heldBack) << "new readers still came in while a writer waited";
  EXPECT_FALSE(written.load()) << "the writer came in beside a reader";
  lock.unlock_shared();
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_TRUE(lock.try_lock_shared()) << "the writer left the lock held";
  lock.unlock_shared();
}

}  // namespace
}  // namespace qbsfiles
