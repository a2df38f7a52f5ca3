// The work queue and its WQ_* calls: the length limit, suspend and resume, the two kinds of
// stop, the answers without a queue and the totals' wrap.
#include "qysware/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "qtest/trace_capture.h"
#include "qys/settings.h"

namespace {

// Atomic because the queue runs CountRun on its own threads while the test thread reads the count.
std::atomic<int> ran{0};
void CountRun(void*) { ++ran; }

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    ran = 0;
    // Sized once per test, so the pointers Request hands out stay valid; the highest index used is
    // 1001.
    requests_.assign(1100, 0);
  }
  void* Request(size_t i) { return &requests_[i]; }
  std::vector<int> requests_;
};

TEST_F(Queue, LengthLimitIsKeptByCanQueueOnly) {
  WorkQueue queue(2, &CountRun, 512, 1000, "Q", true);
  // Suspended before anything is queued, so no worker shortens the queue and the lengths below are
  // exact.
  queue.suspend(1);
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(0, queue.queue(Request(i)));
  EXPECT_EQ(0, queue.canQueue()) << "1000 waiting still accept";
  ASSERT_EQ(0, queue.queue(Request(1000)));
  EXPECT_EQ(1, queue.canQueue()) << "1001 waiting are full";
  EXPECT_EQ(0, queue.queue(Request(1001))) << "queue itself never refuses for length";
  WorkQueueTotals totals = queue.getStatistics();
  EXPECT_EQ(1002, totals.queued);
  EXPECT_EQ(1002, totals.currentLength);
  // One canQueue call answered 1, and two requests, the 1001st and 1002nd, went in beyond the
  // limit of 1000.
  EXPECT_EQ(1, totals.full);
  EXPECT_EQ(2, totals.overLimit);
  EXPECT_EQ(3, queue.queue(nullptr));
  EXPECT_EQ(1002, queue.getStatistics().queued) << "a null request changes no counter";
  // The queue is still suspended here: an unforced stop has to run the waiting requests all the
  // same, and to return only when they are done, as the count is read at once.
  queue.stop(false);
  EXPECT_EQ(1002, ran.load()) << "an unforced stop drains the queue";
  EXPECT_EQ(1002, queue.getStatistics().processed);
}

TEST_F(Queue, SuspendTwiceCountsOnceAndStopRefusesIt) {
  qtest::TraceCapture trace("ALL");
  WorkQueue queue(1, &CountRun, 512, 10, "Q", true);
  queue.suspend(1);
  queue.suspend(1);
  EXPECT_EQ(1, queue.getStatistics().suspends);
  EXPECT_TRUE(
      trace.Has("An attempt was made to place the work queue named Q into a state that "
                "it was already in."));
  ASSERT_EQ(0, queue.queue(Request(0)));
  EXPECT_EQ(0, ran.load()) << "suspended workers take no work";
  queue.suspend(0);
  // Polls for at most 500 times 10 ms, about 5 seconds, and leaves as soon as the request has run.
  for (int wait = 0; wait < 500 && ran.load() == 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, ran.load());
  queue.stop(false);
  queue.suspend(1);
  EXPECT_EQ(1, queue.getStatistics().suspends) << "no suspend after the stop";
  EXPECT_TRUE(trace.Has("The work queue named Q is stopping and cannot be suspended."));
  // After a stop both calls answer 2, which is distinct from 1 for full and 3 for a null request.
  EXPECT_EQ(2, queue.queue(Request(1)));
  EXPECT_EQ(2, queue.canQueue());
  queue.stop(false);
  EXPECT_TRUE(trace.Has("Additional attempts to stop the queue will be ignored."));
}

TEST_F(Queue, ForcedStopRunsNothingStillWaiting) {
  WorkQueue queue(3, &CountRun, 512, 0, "Q", true);
  // Without the suspend some of the 50 could run before the stop, and neither count below would be
  // fixed.
  queue.suspend(1);
  for (size_t i = 0; i < 50; ++i) ASSERT_EQ(0, queue.queue(Request(i)));
  queue.stop(true);
  EXPECT_EQ(0, ran.load());
  EXPECT_EQ(50, queue.getStatistics().currentLength) << "left in the queue, not run";
  EXPECT_EQ(0, queue.canQueue() == 1 ? 1 : 0) << "no length limit: never full";
}

TEST_F(Queue, TotalsWrapPastTheTop) {
  // 2147483647 is the largest signed 32-bit value; the next total is 0, so a total read as signed
  // does not turn negative.
  EXPECT_EQ(0u, WorkQueue::nextTotal(2147483647u));
  EXPECT_EQ(2147483647u, WorkQueue::nextTotal(2147483646u));
  EXPECT_EQ(1u, WorkQueue::nextTotal(0u));
}

TEST_F(Queue, CallsAnswer222WithoutAQueue) {
  int request = 0;
  // A braced list is evaluated left to right, so WQ_Delete comes last. Without a queue the seven
  // calls must all answer 222.
  auto all = [&] {
    return std::vector<int>{WQ_Initialized(), WQ_CanQueue(), WQ_Queue(&request), WQ_Suspend(),
                            WQ_Resume(),      WQ_Stop(0),    WQ_Delete()};
  };
  EXPECT_EQ(std::vector<int>(7, 222), all()) << "before the queue is made";
  // The parameters come first: the queue's maxLength is compared with TheGlobalParms further down.
  ASSERT_EQ(0, initGlobalParms("qystest"));
  ASSERT_EQ(0, initWorkQueue(&CountRun));
  EXPECT_EQ(0, initWorkQueue(&CountRun)) << "made once";
  EXPECT_EQ(0, WQ_Initialized());
  EXPECT_EQ(0, WQ_CanQueue());
  EXPECT_EQ(1, WQ_Queue(nullptr));
  // Keeps the request queued next waiting, so currentLength is 1 and the forced stop finds it not
  // yet run.
  EXPECT_EQ(0, WQ_Suspend());
  EXPECT_EQ(0, WQ_Queue(&request));
  WorkQueueTotals totals = CurrentWorkQueueStatistics();
  EXPECT_EQ(TheGlobalParms->getQueueLength(), totals.maxLength);
  EXPECT_EQ(1, totals.currentLength);
  EXPECT_EQ(0, WQ_Stop(1));
  // A stopped queue still exists, hence 224 and not 222 until WQ_Delete.
  EXPECT_EQ(224, WQ_CanQueue());
  EXPECT_EQ(224, WQ_Queue(&request)) << "the caller keeps a refused request";
  EXPECT_EQ(0, WQ_Resume());
  EXPECT_EQ(0, WQ_Delete());
  EXPECT_EQ(std::vector<int>(7, 222), all()) << "after the delete";
  EXPECT_EQ(0, ran.load());
}

}  // namespace
