// The requester heap: its size rule and storage from it. The process's settings are
// given per ctest entry (QLB_HEAP_SIZE, QBS_GMMSTORE); QLB_EXPECT_HEAP names the size the
// rule must give for a store that can hold it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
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

}  // namespace
