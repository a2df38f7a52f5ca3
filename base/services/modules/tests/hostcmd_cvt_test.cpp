#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "hostcmd_cvt.h"

namespace {

TEST(QbsHostCommandBlock, OneBlockPerProcessFromEveryThread) {
  std::vector<void*> seen(6, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back([&seen, i] { QBSHC_LocateCVT(&seen[i]); });
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (void* block : seen) EXPECT_EQ(block, seen[0]);
  void* again = nullptr;
  QBSHC_LocateCVT(&again);
  EXPECT_EQ(again, seen[0]);
  // The block's lock is usable as built.
  auto* cvt = static_cast<QBSHC_cvt_t*>(again);
  BSS1_GetLock(&cvt->lock);
  BSS1_ReleaseLock(&cvt->lock);
}

}  // namespace
