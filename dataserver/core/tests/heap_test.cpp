// The requester heap: its size rule and storage from it. The process's settings are
// given per ctest entry (QLB_HEAP_SIZE, QBS_GMMSTORE); QLB_EXPECT_HEAP names the size the
// rule must give for a store that can hold it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "heap_size.h"
#include "qfn/ras1.h"
#include "qlbcore/qlbds.h"

namespace {

uint32_t expectedSize() {
  const char* text = std::getenv("QLB_EXPECT_HEAP");
  if (text == nullptr) ADD_FAILURE() << "QLB_EXPECT_HEAP is not set for this test";
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

TEST(RequesterHeapSize, FollowsTheSetting) {
  EXPECT_EQ(qlbcore::RequesterHeapSize(false, 1U << 30), expectedSize());
}

TEST(RequesterHeapSize, LargestAllocationCapsTheSizeWithItsTrace) {
  std::vector<std::string> lines;
  ASSERT_EQ(RAS1_Configure("FLOW"), 0);
  RAS1_SetWriter(
      [](void* context, const char* line, size_t length) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(line, length);
      },
      &lines);
  EXPECT_EQ(qlbcore::RequesterHeapSize(false, 40000), 40000U);
  RAS1_SetWriter(nullptr, nullptr);
  bool traced = false;
  for (const std::string& line : lines)
    traced |=
        line.find("Heap size reduced to maximum allocation size of 40000") != std::string::npos;
  EXPECT_TRUE(traced);
}

TEST(RequesterHeap, ConcurrentFirstAllocationsAllSucceed) {
  constexpr int kThreads = 8;
  std::vector<void*> blocks(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&blocks, i] { blocks[i] = qlbdsmal(256, __FILE__, __LINE__); });
  for (std::thread& t : threads) t.join();
  for (void* block : blocks) {
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, 256);
  }
  for (void* block : blocks) qlbdsfre(block, __FILE__, __LINE__);
  // More than the heap holds is refused with a null result.
  EXPECT_EQ(qlbdsmal(expectedSize() * 2, __FILE__, __LINE__), nullptr);
}

// A trace writer that holds the thread whose allocation failed until it is let go.
struct HeldWriter {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool released = false;
  static void Write(void* context, const char* line, size_t length) {
    auto* writer = static_cast<HeldWriter*>(context);
    if (std::string_view(line, length).find("GMM1_AllocateStorage failed") == std::string::npos)
      return;
    std::unique_lock<std::mutex> hold(writer->mutex);
    writer->inside = true;
    writer->changed.notify_all();
    writer->changed.wait_for(hold, std::chrono::seconds(10), [&] { return writer->released; });
  }
};

// The first use of the heap is a gate passed once: an allocation whose failure is still
// being traced holds no other allocation.
TEST(RequesterHeap, AnAllocationWaitsForNoOther) {
  void* first = qlbdsmal(64, __FILE__, __LINE__);
  ASSERT_NE(first, nullptr);
  HeldWriter writer;
  RAS1_SetWriter(&HeldWriter::Write, &writer);
  RAS1_Configure("ERROR");
  std::thread failing([] { EXPECT_EQ(qlbdsmal(expectedSize() * 2, __FILE__, __LINE__), nullptr); });
  bool inside = false;
  {
    std::unique_lock<std::mutex> hold(writer.mutex);
    inside = writer.changed.wait_for(hold, std::chrono::seconds(5), [&] { return writer.inside; });
  }
  std::atomic<bool> done{false};
  void* second = nullptr;
  std::thread other([&] {
    second = qlbdsmal(64, __FILE__, __LINE__);
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool passedMeanwhile = done;
  {
    std::lock_guard<std::mutex> hold(writer.mutex);
    writer.released = true;
    writer.changed.notify_all();
  }
  failing.join();
  other.join();
  RAS1_Configure("NONE");
  RAS1_SetWriter(nullptr, nullptr);
  EXPECT_TRUE(inside) << "the failed allocation was traced";
  EXPECT_TRUE(passedMeanwhile) << "an allocation waited for another one's trace";
  EXPECT_NE(second, nullptr);
  qlbdsfre(first, __FILE__, __LINE__);
  qlbdsfre(second, __FILE__, __LINE__);
}

}  // namespace
