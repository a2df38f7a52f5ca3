// The in-process link: its receive task starts and ends at once, a receive buffer that
// cannot be had fails the start, and tasks that outlive a stop leave no host routine to
// call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "qtest/trace_capture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/receive_task.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

class RunningProvider : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_FILE), 0);
    anchor_ = *static_cast<DP_Anchor**>(handle_);
    comm_ = anchor_->CommHandle;
    ASSERT_NE(comm_, nullptr);
  }
  void TearDown() override {
    if (handle_ != nullptr) EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
  }
  void* handle_ = nullptr;
  DP_Anchor* anchor_ = nullptr;
  DCHcomm* comm_ = nullptr;
};

TEST_F(RunningProvider, InProcessLinkAndItsReceiveTask) {
  EXPECT_EQ(comm_->CommType, QAVP_COMM_IN_PROCESS);
  EXPECT_EQ(comm_->socket, 0);
  EXPECT_EQ(comm_->ReceiveTaskStarted, 1);
  // The task has nothing to read: it has ended, and its mutex is free.
  qth::pthread_mutex_lock(&comm_->ReceiveTaskMutex);
  qth::pthread_mutex_unlock(&comm_->ReceiveTaskMutex);
}

TEST(InProcessLink, ReceiveBufferThatCannotBeHadFailsTheStart) {
  qtest::TraceCapture trace;
  QAV0_FailStorageOfSize(4096, 0);
  void* handle = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 4);
  QAV0_FailStorageOfSize(0, 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(QAVP_GetMainDPanchor(QAVP_DP_FILE), nullptr);
  EXPECT_TRUE(trace.Has("****Error: Unable to allocate DCH receive buffer for length 4096"));
  // The process goes on, and so does the next start.
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0);
  EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
}

std::atomic<bool> let_go{false};
void StubbornTask(ProcessEntry* entry) {
  while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  QAVP_ReleaseProcessResources(entry->pDPAB, entry);
}

std::atomic<time_t> test_now{2000000};
struct timespec TestClock() {
  return {test_now.load(), 0};
}

TEST(InProcessLink, TasksOutlivingTheStopLeaveNoHostRoutineToCall) {
  void* handle = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0);
  DP_Anchor* anchor = *static_cast<DP_Anchor**>(handle);
  ASSERT_EQ(QAVP_RegisterStatusCallback(
                handle, [](const char*, const char*, const char*, int) { return 0; }),
            0);
  ASSERT_EQ(QAVP_RegisterDataCallback(handle, [](const char*, const char*, const char*, const char*,
                                                 const QAVP_AttributePair*, int) { return 0; }),
            0);
  ASSERT_EQ(QAVP_CreateProcess(anchor, -1, nullptr, StubbornTask, 0, nullptr), 1);
  xdpudp::SetClock(TestClock);
  auto stop = std::async(std::launch::async, [&] { return QAVP_StopCommonProvider(handle); });
  while (stop.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    test_now += 200;  // past the stop's bound
  EXPECT_EQ(stop.get(), 0);
  xdpudp::SetClock(nullptr);
  // The link, the only caller of the host's routines, has ended with an empty queue, or
  // stays without them.
  BSS1_GetLock(&anchor->GlobalProcessLock);
  if (DCHcomm* comm = anchor->CommHandle; comm != nullptr) {
    EXPECT_EQ(comm->pStatusCallbackFunc.load(), nullptr);
    EXPECT_EQ(comm->pDataCallbackFunc.load(), nullptr);
  }
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  // The anchor stays while a task may reach it, but is no longer the running provider:
  // a later start runs a provider of its own.
  EXPECT_EQ(QAVP_GetMainDPanchor(QAVP_DP_FILE), nullptr);
  void* later = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&later, QAVP_DP_FILE), 0) << "a later start is not refused";
  EXPECT_NE(QAVP_GetMainDPanchor(QAVP_DP_FILE), anchor);
  EXPECT_EQ(QAVP_StopCommonProvider(later), 0);
  let_go = true;
  EXPECT_EQ(QAVP_ShutdownCleanUp(anchor, 0), 1);
  QAVP_ReleaseGlobalResources(anchor, 0);
  EXPECT_EQ(QAVP_GetMainDPanchor(QAVP_DP_FILE), nullptr);
}

}  // namespace
