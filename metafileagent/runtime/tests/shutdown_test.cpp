// Shutdown: every task told to end and woken; a task that never ends keeps the
// provider's storage in place.
#include "xdpudp/shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "xdpudp/anchor.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/startup.h"

namespace {

std::atomic<bool> let_go{false};

// Waits on its condition until shutdown tells it to end.
void ObedientTask(ProcessEntry* entry) {
  qth::pthread_mutex_lock(&entry->TaskMutex);
  while (entry->ThreadControl != QAVP_SHUTDOWN_PROCESS)
    qth::pthread_cond_wait(&entry->TaskCondition, &entry->TaskMutex);
  qth::pthread_mutex_unlock(&entry->TaskMutex);
  QAVP_ReleaseProcessResources(entry->pDPAB, entry);
}

// Ignores the request to end until the test lets it go.
void StubbornTask(ProcessEntry* entry) {
  while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  QAVP_ReleaseProcessResources(entry->pDPAB, entry);
}

TEST(Shutdown, WakesWaitingTasksAndReleases) {
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(QAVP_CreateProcess(anchor, -1, nullptr, ObedientTask, 0, nullptr), 1);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(QAVP_ShutdownCleanUp(anchor, 0), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
  EXPECT_EQ(anchor->ShutdownInProgress, 1);
  EXPECT_EQ(anchor->ProcessCount, 0);
  QAVP_ReleaseGlobalResources(anchor, 0);
  EXPECT_EQ(pFirstDPanchorInfo, nullptr);
}

TEST(Shutdown, TaskThatNeverEndsKeepsTheAnchor) {
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  ASSERT_EQ(QAVP_CreateProcess(anchor, -1, nullptr, StubbornTask, 0, nullptr), 1);
  EXPECT_EQ(xdpudp::ShutdownCleanUpWithin(anchor, 200), 0);
  QAVP_ReleaseGlobalResources(anchor, 0);
  // Still recorded and readable: the task may reach it.
  ASSERT_NE(pFirstDPanchorInfo, nullptr);
  EXPECT_EQ(pFirstDPanchorInfo->pDPAB, anchor);
  EXPECT_EQ(anchor->ProcessCount, 1);
  let_go = true;
  EXPECT_EQ(QAVP_ShutdownCleanUp(anchor, 0), 1);
  QAVP_ReleaseGlobalResources(anchor, 0);
  EXPECT_EQ(pFirstDPanchorInfo, nullptr);
}

}  // namespace
