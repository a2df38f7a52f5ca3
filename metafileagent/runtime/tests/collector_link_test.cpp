// Queueing sources to the data-collector link: the link completes each queued source and
// wakes its owner, one queueing per pending source, nothing queued while the provider
// stops, and sources queued before the link runs handed over in their order.
#include "xdpudp/collector_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"

namespace {

template <typename Predicate>
bool Within(int ms, Predicate done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A source record of its own, as the model's constructors leave one.
class TestSource {
 public:
  explicit TestSource(int state) {
    source_ = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
    BSS1_InitializeLock(&source_->EntryLock);
    source_->SourceState = static_cast<int16_t>(state);
  }
  ~TestSource() {
    BSS1_DestroyLock(&source_->EntryLock);
    QAV0_FreeStorage(&source_);
  }
  SourceEntry* get() { return source_; }
  SourceEntry* operator->() { return source_; }

 private:
  SourceEntry* source_;
};

// A waiting task's entry, not chained to the anchor.
class TestTask {
 public:
  explicit TestTask(DP_Anchor* anchor) : entry_(QAVP_InitializeProcessEntry(anchor)) {}
  ~TestTask() { QAVP_ReleaseProcessResources(nullptr, entry_); }
  ProcessEntry* get() { return entry_; }

 private:
  ProcessEntry* entry_;
};

class CollectorLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_FILE), 0);
    anchor_ = *static_cast<DP_Anchor**>(handle_);
    ASSERT_NE(anchor_->pDCHclientPE, nullptr);
  }
  void TearDown() override { EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0); }
  void* handle_ = nullptr;
  DP_Anchor* anchor_ = nullptr;
};

TEST_F(CollectorLink, CompletesEverySourceAndWakesItsOwner) {
  // Served, logic-error and invalid states alike are completed, so the owner never hangs.
  // This program has no row path, so the link has no transport: registration, online and
  // row fail (Initial, Ready, Output), an offline without handle needs no request (Ready);
  // the states no step serves stay as they were.
  const struct {
    int state, after;
  } cases[] = {{QAVP_Register, QAVP_Initial},
               {QAVP_Ready, QAVP_Ready},
               {QAVP_Output, QAVP_Output},
               {QAVP_Inactive, QAVP_Ready},
               {QAVP_Initial, QAVP_Initial},
               {QAVP_Active, QAVP_Active},
               {QAVP_NoState, QAVP_NoState},
               {QAVP_DemandReportResult, QAVP_DemandReportResult},
               {40, 40}};
  TestTask task(anchor_);
  for (const auto& c : cases) {
    TestSource source(c.state);
    source->pOwnTask = task.get();
    auto begin = std::chrono::steady_clock::now();
    // Through the model's table, as the model's callers queue.
    QAVP_QueueAndWaitDCHstatus(anchor_, task.get(), source.get());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2)) << c.state;
    EXPECT_EQ(source->QueuedToDCH, 0) << c.state;
    EXPECT_EQ(source->pNextIO, nullptr) << c.state;
    EXPECT_GT(source->DCHrequest, 0) << c.state;
    EXPECT_EQ(source->SourceState, c.after) << c.state;
  }
}

TEST_F(CollectorLink, FloodOfQueuedSourcesFromManyTasksIsCompleted) {
  // Many tasks queue at once and each waits for its own sources, one after the other.
  constexpr int kTasks = 8;
  constexpr int kSources = 50;
  std::vector<std::thread> tasks;
  std::atomic<int> completed{0};
  auto begin = std::chrono::steady_clock::now();
  for (int t = 0; t < kTasks; ++t)
    tasks.emplace_back([&] {
      TestTask task(anchor_);
      for (int i = 0; i < kSources; ++i) {
        TestSource source(QAVP_Output);
        source->pOwnTask = task.get();
        QAVP_QueueAndWaitDCHstatus(anchor_, task.get(), source.get());
        if (source->QueuedToDCH == 0) ++completed;
      }
    });
  for (std::thread& task : tasks) task.join();
  EXPECT_EQ(completed, kTasks * kSources);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

TEST_F(CollectorLink, RequestNumbersRiseAndWrapToOne) {
  int32_t first = xdpudp::NextDCHrequestNumber();
  EXPECT_EQ(xdpudp::NextDCHrequestNumber(), first + 1);
  const struct {
    int32_t current, next;
  } cases[] = {{0, 1}, {1, 2}, {INT32_MAX - 1, INT32_MAX}, {INT32_MAX, 1}, {-5, 1}};
  for (const auto& c : cases) EXPECT_EQ(xdpudp::RequestNumberAfter(c.current), c.next) << c.current;
}

TEST_F(CollectorLink, NullEntryAndShutdownQueueNothing) {
  TestSource source(QAVP_Ready);
  xdpudp::QueueAndWaitForLink(anchor_, nullptr, source.get());
  EXPECT_EQ(source->DCHrequest, 0);
  TestTask task(anchor_);
  anchor_->JobTermination = 1;
  auto begin = std::chrono::steady_clock::now();
  xdpudp::QueueAndWaitForLink(anchor_, task.get(), source.get());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
  EXPECT_EQ(source->DCHrequest, 0) << "not queued";
  anchor_->JobTermination = 0;
}

TEST(CollectorLinkBeforeStart, QueuedOnceAndHandedOverInOrder) {
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  TestSource first(QAVP_Ready), second(QAVP_Output);
  QAVP_EnqueueSourceToDCH(anchor, first.get());
  QAVP_EnqueueSourceToDCH(anchor, first.get());  // already the last: one request
  QAVP_EnqueueSourceToDCH(anchor, second.get());
  ASSERT_EQ(anchor->pDCHworkQueue, first.get());
  EXPECT_EQ(first->pNextIO, second.get());
  EXPECT_EQ(second->pNextIO, nullptr);
  EXPECT_EQ(first->QueuedToDCH, 1) << "pending from its queueing on";

  ASSERT_TRUE(xdpudp::StartCollectorLink(anchor));
  EXPECT_TRUE(QAVP_HandWorkQueueToDCH(anchor));
  EXPECT_EQ(anchor->pDCHworkQueue, nullptr);
  for (int i = 0; i < 200 && (first->QueuedToDCH != 0 || second->QueuedToDCH != 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(first->QueuedToDCH, 0);
  EXPECT_EQ(second->QueuedToDCH, 0);
  EXPECT_FALSE(QAVP_HandWorkQueueToDCH(anchor));
  EXPECT_EQ(QAVP_ShutdownCleanUp(anchor, 0), 1);
  EXPECT_EQ(anchor->CommHandle, nullptr) << "the link took its handle back";
  QAVP_ReleaseGlobalResources(anchor, 0);
}

// The link's queue keeps the order of queueing, both for sources queued to it and for those
// handed over from the anchor's queue behind them.
TEST(CollectorLinkBeforeStart, TheLinksQueueKeepsTheQueueingOrder) {
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  TestTask link(anchor);  // stands in for the link: nothing takes its queue
  TestSource a(QAVP_Output), b(QAVP_Output), c(QAVP_Output), parked(QAVP_Output);
  QAVP_EnqueueSourceToDCH(anchor, parked.get());  // before the link runs
  anchor->pDCHclientPE = link.get();
  for (TestSource* source : {&a, &b, &c}) QAVP_EnqueueSourceToDCH(anchor, source->get());
  EXPECT_TRUE(QAVP_HandWorkQueueToDCH(anchor));
  std::vector<SourceEntry*> order;
  for (SourceEntry* s = link.get()->pIOqueue; s != nullptr && order.size() < 8; s = s->pNextIO)
    order.push_back(s);
  EXPECT_EQ(order, (std::vector<SourceEntry*>{a.get(), b.get(), c.get(), parked.get()}));
  link.get()->pIOqueue = nullptr;
  anchor->pDCHclientPE = nullptr;
  for (SourceEntry* s : order) s->pNextIO = nullptr;
  QAVP_ReleaseGlobalResources(anchor, 0);
}

// A task that queued a source before the link ran, waiting on a thread of its own.
class ParkedWait {
 public:
  ParkedWait(DP_Anchor* anchor, int state) : anchor_(anchor), task_(anchor), source_(state) {
    source_->pOwnTask = task_.get();
    waiter_ = std::thread([this] {
      xdpudp::QueueAndWaitForLink(anchor_, task_.get(), source_.get());
      returned_ = true;
    });
  }
  ~ParkedWait() {
    if (waiter_.joinable()) waiter_.join();
  }
  bool Parked() {
    BSS1_GetLock(&anchor_->GlobalDCHqueueLock);
    bool parked = anchor_->pDCHworkQueue == source_.get();
    BSS1_ReleaseLock(&anchor_->GlobalDCHqueueLock);
    return parked;
  }
  // True when the wait has returned within ms.
  bool ReturnsWithin(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!returned_ && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return returned_;
  }
  void WakeTask() {
    qth::pthread_mutex_lock(&task_.get()->TaskMutex);
    qth::pthread_cond_signal(&task_.get()->TaskCondition);
    qth::pthread_mutex_unlock(&task_.get()->TaskMutex);
  }
  SourceEntry* source() { return source_.get(); }

 private:
  DP_Anchor* anchor_;
  TestTask task_;
  TestSource source_;
  std::atomic<bool> returned_{false};
  std::thread waiter_;
};

TEST(CollectorLinkBeforeStart, OwnerWaitsUntilTheLinkCompletesAParkedSource) {
  // The owner may release its source once the wait returns: it must not return while
  // the source is still parked for the link (a metafile load then dropped the application
  // the link was about to register).
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  {
    ParkedWait wait(anchor, QAVP_Initial);  // a state the link completes without a request
    ASSERT_TRUE(Within(5000, [&] { return wait.Parked(); }));
    EXPECT_FALSE(wait.ReturnsWithin(300)) << "returned with its source still parked";

    ASSERT_TRUE(xdpudp::StartCollectorLink(anchor));
    EXPECT_TRUE(QAVP_HandWorkQueueToDCH(anchor));
    EXPECT_TRUE(wait.ReturnsWithin(5000)) << "the link's completion ends the wait";
    EXPECT_EQ(wait.source()->QueuedToDCH, 0);
    EXPECT_EQ(wait.source()->pNextIO, nullptr);
    EXPECT_EQ(anchor->pDCHworkQueue, nullptr);
  }
  EXPECT_EQ(QAVP_ShutdownCleanUp(anchor, 0), 1);
  QAVP_ReleaseGlobalResources(anchor, 0);
}

TEST(CollectorLinkBeforeStart, StopTakesAParkedSourceBackToItsOwner) {
  // No link ever runs: the stop ends the wait, and the source leaves the work queue
  // before its owner may release it.
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  TestSource other(QAVP_Ready);
  {
    ParkedWait wait(anchor, QAVP_Register);
    ASSERT_TRUE(Within(5000, [&] { return wait.Parked(); }));
    QAVP_EnqueueSourceToDCH(anchor, other.get());  // parked behind it
    anchor->JobTermination = 1;
    wait.WakeTask();
    EXPECT_TRUE(wait.ReturnsWithin(5000)) << "the stop ends the wait";
    EXPECT_EQ(wait.source()->QueuedToDCH, 0);
    EXPECT_EQ(wait.source()->pNextIO, nullptr);
    EXPECT_EQ(anchor->pDCHworkQueue, other.get()) << "the other source stays parked";
  }
  anchor->pDCHworkQueue = nullptr;
  anchor->JobTermination = 0;
  QAVP_ReleaseGlobalResources(anchor, 0);
}

TEST(CollectorLinkBeforeStart, ALinkThatEndsWhileTasksQueueKeepsItsEntryUntilTheyLetGo) {
  // Tasks queue sources until the stop, and the link ends and frees its entry while some
  // of them may still be queueing to it, signalling it or waiting for its completion.
  // More tasks than processors, so that some are preempted in the middle; several starts
  // and stops. The address sanitizer's tree fails the test on any touch of a freed entry.
  const int tasks_per_round =
      4 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int round = 0; round < 20; ++round) {
    DP_Anchor* anchor = QAVP_StartupInitialization(1);
    ASSERT_NE(anchor, nullptr);
    ASSERT_TRUE(xdpudp::StartCollectorLink(anchor));
    ASSERT_TRUE(Within(5000, [&] { return anchor->pDCHclientPE != nullptr; }));
    std::atomic<int> completed{0};
    std::vector<std::thread> tasks;
    for (int t = 0; t < tasks_per_round; ++t)
      tasks.emplace_back([&] {
        TestTask task(anchor);
        while (anchor->ShutdownInProgress == 0) {
          TestSource source(QAVP_Initial);  // completed without a request
          source->pOwnTask = task.get();
          xdpudp::QueueAndWaitForLink(anchor, task.get(), source.get());
          ++completed;
        }
      });
    EXPECT_TRUE(Within(10000, [&] { return completed >= 500; })) << round;
    EXPECT_EQ(QAVP_ShutdownCleanUp(anchor, 0), 1) << round;
    for (std::thread& task : tasks) task.join();
    EXPECT_EQ(anchor->pDCHclientPE, nullptr) << "the link has ended";
    EXPECT_EQ(anchor->LinkEntryUsers, 0);
    QAVP_ReleaseGlobalResources(anchor, 0);
  }
}

}  // namespace
