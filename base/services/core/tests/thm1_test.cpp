#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qbscore/thm1.h"
#include "qfn/pfm1.h"

namespace {

using namespace std::chrono_literals;

// A gate that work routines wait at until the test opens it.
struct Gate {
  std::mutex lock;
  std::condition_variable cond;
  bool open = false;
  std::atomic<int> waiting{0};
  void pass() {
    std::unique_lock guard(lock);
    ++waiting;
    cond.wait(guard, [this] { return open; });
  }
  void release() {
    std::lock_guard guard(lock);
    open = true;
    cond.notify_all();
  }
  void await_waiting(int n) {
    for (int i = 0; i < 5000 && waiting.load() < n; ++i) std::this_thread::sleep_for(1ms);
  }
};

Gate* g_gate = nullptr;
std::mutex g_order_lock;
std::vector<int> g_order;

int32_t gated(void* argument) {
  int value = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  if (value == 0) g_gate->pass();
  std::lock_guard guard(g_order_lock);
  g_order.push_back(value);
  return value * 10;
}

THM1_info_t info_of(const char* name) {
  uint32_t count = 0;
  THM1_info_t* entries = nullptr;
  THM1_info_t found{};
  if (THM1_QueryInfo(&count, &entries) != 0) return found;
  for (uint32_t i = 0; i < count; ++i)
    if (std::strcmp(entries[i].name, name) == 0) found = entries[i];
  std::free(entries);
  return found;
}

// Waits until the class's new threads have looked for work and gone idle.
void await_idle(const char* name, uint32_t idle) {
  for (int i = 0; i < 5000 && info_of(name).idle < idle; ++i) std::this_thread::sleep_for(1ms);
}

void* arg(int value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }

class QbsThreadClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gate = &gate;
    g_order.clear();
    ASSERT_EQ(THM1_Initialize(), 0u);
  }
  void TearDown() override {
    gate.release();
    THM1_Terminate();
  }
  Gate gate;
};

TEST_F(QbsThreadClasses, DefinitionRules) {
  EXPECT_EQ(THM1_DefineClass("small", 2, 1, gated), 8u);
  EXPECT_EQ(THM1_DefineClass(std::string(33, 'n').c_str(), 1, 1, gated), 1u);
  ASSERT_EQ(THM1_DefineClass(std::string(32, 'n').c_str(), 1, 1, gated), 0u);
  ASSERT_EQ(THM1_DefineClass("open", 2, THM1_NOMAX, gated), 0u);
  EXPECT_EQ(THM1_DefineClass("open", 1, 1, gated), 4u);
  THM1_info_t open = info_of("open");
  EXPECT_EQ(open.current, 2u);
  EXPECT_EQ(open.maximum, THM1_NOMAX);
  EXPECT_EQ(THM1_Dispatch("nothing", arg(1), nullptr, nullptr), 5u);
  EXPECT_EQ(THM1_RemoveClass("nothing"), 5u);
}

TEST_F(QbsThreadClasses, WorkRunsAndRepliesCarryResults) {
  ASSERT_EQ(THM1_DefineClass("workers", 2, 2, gated), 0u);
  std::vector<THM1_reply_t> replies(20);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(THM1_Dispatch("workers", arg(i + 1), &replies[i], nullptr), 0u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(replies[i].signal.wait(), (i + 1) * 10);
  EXPECT_EQ(g_order.size(), 20u);
  EXPECT_EQ(THM1_QueryThread(), nullptr);  // not a worker
}

TEST_F(QbsThreadClasses, BusyNonGrowingClassQueuesNewestFirst) {
  ASSERT_EQ(THM1_DefineClass("single", 1, 1, gated), 0u);
  THM1_reply_t blocker;
  ASSERT_EQ(THM1_Dispatch("single", arg(0), &blocker, nullptr), 0u);
  gate.await_waiting(1);
  std::vector<THM1_reply_t> replies(3);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(THM1_Dispatch("single", arg(i + 1), &replies[i], nullptr), 0u);
  EXPECT_EQ(info_of("single").current, 1u);
  gate.release();
  for (auto& reply : replies) reply.signal.wait();
  EXPECT_EQ(g_order, (std::vector<int>{0, 3, 2, 1}));
}

TEST_F(QbsThreadClasses, GrowingClassAddsAThreadAndParksItAfterwards) {
  ASSERT_EQ(THM1_DefineClass("grow", 1, 3, gated), 0u);
  await_idle("grow", 1);
  THM1_reply_t blocker, extra;
  ASSERT_EQ(THM1_Dispatch("grow", arg(0), &blocker, nullptr), 0u);
  gate.await_waiting(1);
  ASSERT_EQ(THM1_Dispatch("grow", arg(5), &extra, nullptr), 0u);
  EXPECT_EQ(extra.signal.wait(), 50);
  EXPECT_EQ(info_of("grow").high, 2u);
  gate.release();
  EXPECT_EQ(blocker.signal.wait(), 0);
  // When the work is done the extra thread parks on the idle list.
  THM1_info_t idle{};
  for (int i = 0; i < 2000; ++i) {
    idle = info_of("Idle Thread List");
    if (idle.current == 1 && info_of("grow").current == 1) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(idle.current, 1u);
  EXPECT_EQ(info_of("grow").current, 1u);
  THM1_reply_t again;
  ASSERT_EQ(THM1_Dispatch("grow", arg(6), &again, nullptr), 0u);
  EXPECT_EQ(again.signal.wait(), 60);
}

TEST_F(QbsThreadClasses, TargetedWorkNeedsANonGrowingClassAndItsThread) {
  static THM1_thread_t* seen[2];
  ASSERT_EQ(THM1_DefineClass("fixed", 2, 2, [](void* argument) -> int32_t {
              seen[reinterpret_cast<intptr_t>(argument)] = THM1_QueryThread();
              return 0;
            }),
            0u);
  THM1_reply_t first;
  ASSERT_EQ(THM1_Dispatch("fixed", arg(0), &first, nullptr), 0u);
  first.signal.wait();
  ASSERT_NE(seen[0], nullptr);
  THM1_reply_t targeted;
  ASSERT_EQ(THM1_Dispatch("fixed", arg(1), &targeted, seen[0]), 0u);
  targeted.signal.wait();
  EXPECT_EQ(seen[1], seen[0]);

  ASSERT_EQ(THM1_DefineClass("elastic", 1, 2, gated), 0u);
  EXPECT_EQ(THM1_Dispatch("elastic", arg(1), nullptr, seen[0]), 1u);
  ASSERT_EQ(THM1_DefineClass("other", 1, 1, gated), 0u);
  EXPECT_EQ(THM1_Dispatch("other", arg(1), nullptr, seen[0]), 1u);  // not its thread
}

TEST_F(QbsThreadClasses, FailingWorkIsReportedAndTheWorkerSurvives) {
  ASSERT_EQ(THM1_DefineClass("fragile", 1, 1, [](void* argument) -> int32_t {
              if (argument) PFM1__Raise(0x55);
              return 1;
            }),
            0u);
  THM1_reply_t failed, fine;
  ASSERT_EQ(THM1_Dispatch("fragile", arg(1), &failed, nullptr), 0u);
  EXPECT_EQ(failed.signal.wait(), 8);
  ASSERT_EQ(THM1_Dispatch("fragile", nullptr, &fine, nullptr), 0u);
  EXPECT_EQ(fine.signal.wait(), 1);
}

TEST_F(QbsThreadClasses, WorkDispatchedWhileTheWorkerGoesIdleIsNeverLeftWaiting) {
  // Each dispatch follows the previous answer at once, so it lands while the
  // single worker is between finishing and going idle.
  ASSERT_EQ(THM1_DefineClass("busy", 1, 1, [](void* argument) -> int32_t {
              return static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
            }),
            0u);
  for (int i = 1; i <= 5000; ++i) {
    THM1_reply_t reply;
    ASSERT_EQ(THM1_Dispatch("busy", arg(i), &reply, nullptr), 0u);
    ASSERT_EQ(reply.signal.wait(), i);
  }
}

TEST_F(QbsThreadClasses, RemovingAClassFailsItsQueuedWork) {
  ASSERT_EQ(THM1_DefineClass("doomed", 1, 1, gated), 0u);
  THM1_reply_t blocker, queued;
  ASSERT_EQ(THM1_Dispatch("doomed", arg(0), &blocker, nullptr), 0u);
  gate.await_waiting(1);
  ASSERT_EQ(THM1_Dispatch("doomed", arg(4), &queued, nullptr), 0u);
  ASSERT_EQ(THM1_RemoveClass("doomed"), 0u);
  EXPECT_EQ(queued.signal.wait(), 6);
  gate.release();
  EXPECT_EQ(blocker.signal.wait(), 0);  // running work finishes
  EXPECT_EQ(THM1_Dispatch("doomed", arg(1), nullptr, nullptr), 5u);
}

TEST(QbsThreadManager, LifecycleEnds) {
  EXPECT_EQ(THM1_Terminate(), 6u);
  uint32_t count = 0;
  THM1_info_t* entries = nullptr;
  EXPECT_EQ(THM1_QueryInfo(&count, &entries), 6u);
  ASSERT_EQ(THM1_Initialize(), 0u);
  ASSERT_EQ(THM1_QueryInfo(&count, &entries), 0u);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(entries[0].name, "Idle Thread List");
  std::free(entries);
  ASSERT_EQ(THM1_DefineClass("brief", 2, 2, [](void*) -> int32_t { return 0; }), 0u);
  EXPECT_EQ(THM1_Terminate(), 0u);
  EXPECT_EQ(THM1_Initialize(), 8u);
  EXPECT_EQ(THM1_DefineClass("late", 1, 1, [](void*) -> int32_t { return 0; }), 8u);
}

}  // namespace
