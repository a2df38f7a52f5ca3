// The file provider's management block: one per anchor, its debug setting, its thread count,
// a start without storage, and its making and release by the provider environment.
#include "xdpudp/file_management_block.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/trace_capture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/storage.h"

namespace {

constexpr const char* kDebugActive = "File DP component debug is active";

TEST(FileManagementBlock, OnePerAnchorWithItsDebugSetting) {
  const struct {
    const char* setting;
    int debug;
  } cases[] = {{"QAVP_FILE_DEBUG=", 0},
               {"QAVP_FILE_DEBUG=N", 0},
               {"QAVP_FILE_DEBUG=Y", 1},
               {"QAVP_FILE_DEBUG=yes", 1},
               {"QAVP_FILE_DEBUG=x", 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(BSS1_PutEnv(c.setting), 0);
    qtest::TraceCapture trace;
    DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_FILE, 1);
    ASSERT_NE(anchor, nullptr);
    FileManagementBlock* block = QAVP_InitializeFileMB(anchor);
    ASSERT_NE(block, nullptr) << c.setting;
    EXPECT_EQ(anchor->FileManagementBlock, block);
    EXPECT_EQ(block->TotalFileThreads, 0);
    EXPECT_EQ(block->FileDebug, c.debug) << c.setting;
    EXPECT_EQ(trace.Has(kDebugActive), c.debug == 1) << c.setting;
    EXPECT_EQ(QAVP_InitializeFileMB(anchor), block) << "a second start keeps the block";
    QAVP_ReleaseFileMB(anchor, block);
    EXPECT_EQ(anchor->FileManagementBlock, nullptr);
    QAVP_ReleaseFileMB(anchor, block);  // the anchor holds none any more: nothing is freed twice
    xdpudp::DestroyAnchor(anchor);
  }
  ASSERT_EQ(BSS1_PutEnv("QAVP_FILE_DEBUG="), 0);
}

TEST(FileManagementBlock, ThreadsCountUnderTheLock) {
  DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_FILE, 1);
  ASSERT_NE(anchor, nullptr);
  xdpudp::CountFileThread(anchor, 1);  // no block yet: no count, no fault
  FileManagementBlock* block = QAVP_InitializeFileMB(anchor);
  ASSERT_NE(block, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([anchor] {
      for (int i = 0; i < 1000; ++i) {
        xdpudp::CountFileThread(anchor, 1);
        xdpudp::CountFileThread(anchor, i % 2 == 0 ? -1 : 0);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(block->TotalFileThreads, 8 * 500);
  QAVP_ReleaseFileMB(anchor, block);
  xdpudp::DestroyAnchor(anchor);
}

TEST(FileManagementBlock, NoStorageLeavesTheAnchorWithoutOne) {
  DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_FILE, 1);
  ASSERT_NE(anchor, nullptr);
  qtest::TraceCapture trace;
  QAV0_FailStorageOfSize(static_cast<int32_t>(sizeof(FileManagementBlock)), 0);
  EXPECT_EQ(QAVP_InitializeFileMB(anchor), nullptr);
  QAV0_FailStorageOfSize(0, 0);
  EXPECT_EQ(anchor->FileManagementBlock, nullptr);
  EXPECT_TRUE(trace.Has("****Error: Unable to allocate FileManagementBlock for length "));
  xdpudp::DestroyAnchor(anchor);
}

// The environment makes the block for the file provider, not the database one; the stop
// releases it (the leak check of the sanitised run sees a block left behind).
TEST(FileManagementBlock, TheEnvironmentMakesItForTheFileProvider) {
  const struct {
    int dpType;
    bool block;
  } cases[] = {{QAVP_DP_FILE, true}, {QAVP_DP_ODBC, false}};
  for (const auto& c : cases) {
    void* handle = nullptr;
    ASSERT_EQ(QAVP_StartCommonProvider(&handle, c.dpType), 0) << c.dpType;
    DP_Anchor* anchor = *static_cast<DP_Anchor**>(handle);
    EXPECT_EQ(anchor->FileManagementBlock != nullptr, c.block) << c.dpType;
    EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
  }
}

}  // namespace
