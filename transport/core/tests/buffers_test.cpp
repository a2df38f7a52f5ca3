// Buffer pools: sizes, use counts, the reserve and refused releases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qtest/trace_capture.h"
#include "qtr/qtr.h"

namespace {

class TrcoreBuffers : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pool_) QTR1_DeletePool(pool_);
  }
  QTR1_pool_t* pool_ = nullptr;
};

TEST_F(TrcoreBuffers, PoolBuffersRoundUpAndLargerRequestsGetTheirOwn) {
  ASSERT_EQ(QTR1_NewPool(&pool_, 100, 0, 0), QTR1_STC_OK);
  QTR1_buffer_t* buffer = nullptr;
  ASSERT_EQ(QTR1_GetBuffer(&buffer, pool_, 10), QTR1_STC_OK);
  EXPECT_EQ(buffer->capacity, 104u);
  EXPECT_EQ(buffer->length, 0u);
  EXPECT_EQ(buffer->use_count, 1);
  EXPECT_EQ(buffer->link, nullptr);
  QTR1_buffer_t* oversize = nullptr;
  ASSERT_EQ(QTR1_GetBuffer(&oversize, pool_, 105), QTR1_STC_OK);
  EXPECT_EQ(oversize->capacity, 105u);
  memset(oversize->data, 0xAB, 105);  // the whole capacity is usable
  EXPECT_EQ(QTR1_FreeBuffer(oversize), QTR1_STC_OK);  // back to the heap
  EXPECT_EQ(QTR1_FreeBuffer(buffer), QTR1_STC_OK);
  // A released buffer is the next one handed out.
  QTR1_buffer_t* again = nullptr;
  ASSERT_EQ(QTR1_GetBuffer(&again, pool_, 1), QTR1_STC_OK);
  EXPECT_EQ(again, buffer);
  QTR1_FreeBuffer(again);
}

TEST_F(TrcoreBuffers, ThresholdAboveTheMaximumIsRefused) {
  EXPECT_EQ(QTR1_NewPool(&pool_, 64, 5, 4), QTR1_STC_ARGUMENTINCONSISTENCY);
  EXPECT_EQ(pool_, nullptr);
  ASSERT_EQ(QTR1_NewPool(&pool_, 64, 5, 0), QTR1_STC_OK);
  QTR1_buffer_t** reserve = nullptr;
  uint32_t count = 7;
  EXPECT_EQ(QTR1_ReserveBuffers(&reserve, &count, pool_), QTR1_STC_FUNCTIONUNAVAILABLE);
  EXPECT_EQ(count, 0u);
}

TEST_F(TrcoreBuffers, EveryUseNeedsItsRelease) {
  ASSERT_EQ(QTR1_NewPool(&pool_, 64, 0, 0), QTR1_STC_OK);
  QTR1_buffer_t* buffer = nullptr;
  ASSERT_EQ(QTR1_GetBuffer(&buffer, pool_, 64), QTR1_STC_OK);
  ASSERT_EQ(QTR1_UseBuffer(buffer), QTR1_STC_OK);
  EXPECT_EQ(QTR1_FreeBuffer(buffer), QTR1_STC_OK);
  EXPECT_EQ(QTR1_FreeBuffer(buffer), QTR1_STC_OK);
  EXPECT_EQ(QTR1_FreeBuffer(buffer), QTR1_STC_INVALIDBUFFER);
  // The refused release did not put the buffer on the free list twice.
  QTR1_buffer_t* first = nullptr;
  QTR1_buffer_t* second = nullptr;
  QTR1_GetBuffer(&first, pool_, 1);
  QTR1_GetBuffer(&second, pool_, 1);
  EXPECT_NE(first, second);
  QTR1_FreeBuffer(first);
  QTR1_FreeBuffer(second);
}

TEST_F(TrcoreBuffers, TheReserveFillsToOneAboveTheThresholdAndStaysDense) {
  ASSERT_EQ(QTR1_NewPool(&pool_, 64, 4, 8), QTR1_STC_OK);
  QTR1_buffer_t** reserve = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(QTR1_ReserveBuffers(&reserve, &count, pool_), QTR1_STC_OK);
  ASSERT_EQ(count, 5u);
  // The array runs from the latest reserved buffer to the first.
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(reserve[i]->use_count, -int(count - i));
  QTR1_buffer_t* reserved = reserve[2];  // slot 3
  EXPECT_EQ(QTR1_FreeBuffer(reserved), QTR1_STC_RESERVEDBUFFER);
  ASSERT_EQ(QTR1_UseBuffer(reserved), QTR1_STC_OK);
  EXPECT_EQ(reserved->use_count, 1);
  // The last reserved buffer moved into the freed slot; at the threshold the
  // reserve is refilled with a new buffer.
  QTR1_buffer_t** after = nullptr;
  uint32_t left = 0;
  ASSERT_EQ(QTR1_ReserveBuffers(&after, &left, pool_), QTR1_STC_OK);
  ASSERT_EQ(left, 5u);
  std::set<int> slots;
  for (uint32_t i = 0; i < left; ++i) {
    EXPECT_NE(after[i], reserved);
    slots.insert(-after[i]->use_count);
  }
  EXPECT_EQ(slots, (std::set<int>{1, 2, 3, 4, 5}));
  // Above the threshold only a free buffer is taken in, never a new one.
  ASSERT_EQ(QTR1_ReserveBuffers(&after, &left, pool_), QTR1_STC_OK);
  EXPECT_EQ(left, 5u);
  EXPECT_EQ(QTR1_FreeBuffer(reserved), QTR1_STC_OK);
  ASSERT_EQ(QTR1_ReserveBuffers(&after, &left, pool_), QTR1_STC_OK);
  EXPECT_EQ(left, 6u);
  EXPECT_EQ(after[0], reserved);
}

// A burst leaves no peak behind: of the buffers released, the pool keeps a bounded number
// (twice its free limit at most, 256 by default) and gives the rest back to the heap.
TEST_F(TrcoreBuffers, FreeBuffersBeyondTheLimitGoBackToTheHeap) {
  ASSERT_EQ(QTR1_NewPool(&pool_, 64, 0, 0), QTR1_STC_OK);
  std::vector<QTR1_buffer_t*> burst(3000);
  for (QTR1_buffer_t*& buffer : burst) ASSERT_EQ(QTR1_GetBuffer(&buffer, pool_, 64), QTR1_STC_OK);
  for (QTR1_buffer_t* buffer : burst) memset(buffer->data, 0x5A, buffer->capacity);
  for (QTR1_buffer_t* buffer : burst) ASSERT_EQ(QTR1_FreeBuffer(buffer), QTR1_STC_OK);
  QTR1_buffer_t* next = nullptr;
  {
    qtest::TraceCapture capture;  // the get traces the pool's count of buffers
    ASSERT_EQ(QTR1_GetBuffer(&next, pool_, 1), QTR1_STC_OK);
    std::string line = capture.Find("QTR1_GetBuffer(64,");
    ASSERT_FALSE(line.empty());
    unsigned kept = 0;
    ASSERT_EQ(sscanf(line.c_str(), "QTR1_GetBuffer(64,%u,", &kept), 1) << line;
    EXPECT_GE(kept, 256u);
    EXPECT_LE(kept, 2 * 256u + 16u);
  }
  // What is kept is still served: a second burst of the same size works.
  QTR1_FreeBuffer(next);
  for (QTR1_buffer_t*& buffer : burst) ASSERT_EQ(QTR1_GetBuffer(&buffer, pool_, 64), QTR1_STC_OK);
  for (QTR1_buffer_t* buffer : burst) EXPECT_EQ(buffer->use_count, 1);
  for (QTR1_buffer_t* buffer : burst) ASSERT_EQ(QTR1_FreeBuffer(buffer), QTR1_STC_OK);
}

// Threads getting and releasing bursts at once: a release that trims the free buffers
// walks every buffer of the pool, and a buffer another thread has just been handed is
// never taken for a free one (given back to the heap or handed out twice).
TEST_F(TrcoreBuffers, ABufferJustHandedOutIsNotTrimmedByAnotherThreadsRelease) {
  ASSERT_EQ(QTR1_NewPool(&pool_, 64, 0, 0), QTR1_STC_OK);
  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  constexpr size_t kBurst = 400;  // four bursts released at once pass the trim mark
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &faults] {
      const uint8_t stamp = static_cast<uint8_t>(0x40 + t);
      std::vector<QTR1_buffer_t*> burst(kBurst);
      for (int round = 0; round < kRounds; ++round) {
        for (QTR1_buffer_t*& buffer : burst) {
          if (QTR1_GetBuffer(&buffer, pool_, 64) != QTR1_STC_OK) {
            ++faults[t];
            return;
          }
          memset(buffer->data, stamp, buffer->capacity);
        }
        for (QTR1_buffer_t* buffer : burst) {
          if (buffer->use_count != 1 || buffer->data[0] != stamp || buffer->data[63] != stamp)
            ++faults[t];
          QTR1_FreeBuffer(buffer);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

}  // namespace
