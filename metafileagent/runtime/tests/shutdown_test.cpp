// Shutdown: every task told to end and woken; a task that never ends keeps the
// provider's storage in place.
#include "xdpudp/shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "qtest/trace_capture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/startup.h"
#include "xdpudp/time_stamp.h"

namespace {

std::atomic<bool> let_go{false};

// The library's clock, moved on by the test.
std::atomic<time_t> test_now{1000000};
struct timespec TestClock() {
  return {test_now.load(), 0};
}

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

// A provider program of any type is ended through the main anchor, whatever its type.
TEST(Shutdown, ImmediateShutdownReachesTheMainAnchorOfEveryType) {
  for (int type : {QAVP_DP_FILE, QAVP_DP_SNMP, QAVP_DP_SOCK, QAVP_DP_SCRP, QAVP_DP_ASFS}) {
    DP_Anchor* anchor = QAVP_StartupInitialization(1);
    ASSERT_NE(anchor, nullptr);
    anchor->DPtype = type;
    QAVP_SetupMainDPanchor(anchor);
    for (int i = 0; i < 2; ++i)
      ASSERT_EQ(QAVP_CreateProcess(anchor, -1, nullptr, ObedientTask, 0, nullptr), 1);
    {
      qtest::TraceCapture trace("ERROR");
      QAVP_ImmediateDPshutdown();
      EXPECT_FALSE(trace.Has("does not match")) << "type " << type;
    }
    EXPECT_EQ(anchor->JobTermination, 1) << "type " << type;
    auto live = [anchor] {
      BSS1_GetLock(&anchor->GlobalProcessLock);
      int count = anchor->ProcessCount;
      BSS1_ReleaseLock(&anchor->GlobalProcessLock);
      return count;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (live() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(live(), 0) << "type " << type << ": every task was told to end";
    QAVP_ClearMainDPanchor(anchor);
    EXPECT_EQ(QAVP_ShutdownCleanUp(anchor, 0), 1);
    QAVP_ReleaseGlobalResources(anchor, 0);
  }
  EXPECT_EQ(pFirstDPanchorInfo, nullptr);
}

TEST(Shutdown, TaskThatNeverEndsKeepsTheAnchorPastTheBound) {
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  anchor->DPtype = QAVP_DP_FILE;
  QAVP_SetupMainDPanchor(anchor);
  ASSERT_EQ(QAVP_CreateProcess(anchor, -1, nullptr, StubbornTask, 0, nullptr), 1);
  xdpudp::SetClock(TestClock);
  auto shutdown = std::async(std::launch::async, [&] { return QAVP_ShutdownCleanUp(anchor, 0); });
  // The bound is 180 s of the clock, however long the wait has taken.
  const time_t start = test_now;
  for (time_t passed : {0, 60, 179}) {
    test_now = start + passed;
    EXPECT_EQ(shutdown.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << passed << " s";
  }
  test_now = start + 180;
  ASSERT_EQ(shutdown.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(shutdown.get(), 0);
  xdpudp::SetClock(nullptr);
  {
    qtest::TraceCapture trace("ERROR");
    QAVP_ReleaseGlobalResources(anchor, 0);
    EXPECT_TRUE(trace.Has("Main_DPAB")) << "the cleared main anchor is traced";
  }
  EXPECT_EQ(QAVP_GetMainDPanchor(QAVP_DP_FILE), nullptr) << "a later start is not refused";
  // Still recorded and readable: the task may reach it.
  ASSERT_NE(pFirstDPanchorInfo, nullptr);
  EXPECT_EQ(pFirstDPanchorInfo->pDPAB, anchor);
  EXPECT_EQ(anchor->ProcessCount, 1);
  let_go = true;
  EXPECT_EQ(QAVP_ShutdownCleanUp(anchor, 0), 1);
  QAVP_ReleaseGlobalResources(anchor, 0);
  EXPECT_EQ(pFirstDPanchorInfo, nullptr);
}

std::atomic<int> closed_handle{0};
int RecordClose(int handle) {
  closed_handle = handle;
  return 1;
}

TEST(Shutdown, ClosesTheFileTasksChangeWaitAndWakesItsFileWait) {
  // The file provider's routines that a file source needs here.
  QAVP_RuntimeServices services = xdpudp::RuntimeTable();
  services.CloseChangeNotification = RecordClose;
  services.InitializeFileSpecControl = [](SourceEntry*) { return 1; };
  QAVP_RegisterRuntimeServices(&services);
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "WAKEAPP", 1, nullptr);
  ASSERT_NE(application, nullptr);
  TableEntry* table =
      QAVP_InitializeTableEntry(application, "WAKETAB", nullptr, nullptr, nullptr, QAVP_DP_FILE);
  ASSERT_NE(table, nullptr);
  int fileUsed = 0;
  SourceEntry* source = QAVP_InitializeSourceEntry(anchor, table, "FILE", "/nonexistent/wake.log",
                                                   nullptr, &fileUsed);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->pIOEntry, nullptr);
  IOEntry* io = source->pIOEntry;
  source->WaitFileHandle = 42;

  // A file task waiting for its file to appear, not yet told to stop by its condition.
  std::atomic<bool> waiting{false}, woken{false};
  std::thread fileTask([&] {
    qth::pthread_mutex_lock(&io->IOmutex);
    waiting = true;
    while (anchor->ShutdownInProgress == 0) qth::pthread_cond_wait(&io->IOcond, &io->IOmutex);
    qth::pthread_mutex_unlock(&io->IOmutex);
    woken = true;
  });
  while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The mutex is released inside the wait only.
  qth::pthread_mutex_lock(&io->IOmutex);
  qth::pthread_mutex_unlock(&io->IOmutex);
  EXPECT_EQ(QAVP_ShutdownCleanUp(anchor, 0), 1);
  fileTask.join();
  EXPECT_TRUE(woken);
  EXPECT_EQ(closed_handle, 42);
  EXPECT_EQ(source->WaitFileHandle, -1);
  xdpudp::RegisterRuntimeTable();
  QAVP_ReleaseGlobalResources(anchor, 0);
  EXPECT_EQ(pFirstDPanchorInfo, nullptr);
}

}  // namespace
