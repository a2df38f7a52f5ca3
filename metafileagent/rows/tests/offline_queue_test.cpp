// Postponed offline on the test clock: a source whose data has not expired parks a copy
// instead of sending its offline; it takes the copy back when it comes online again, the
// scheduler's hand-back sends the offline once the data has expired, and unregistration
// flushes the application's copies first.
#include "xdpudp/offline_queue.h"

#include <gtest/gtest.h>

#include "scripted_collector.h"
#include "xdpudp/time_stamp.h"

namespace {

using xdpudp::testing::ScriptedCollector;

time_t clock_seconds = 1700000000;
struct timespec TestClock() {
  return {clock_seconds, 0};
}

class OfflineQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    xdpudp::SetClock(TestClock);
    application_ = c_.Application();
    table_ = c_.Table(application_, "T1", "60");
    source_ = c_.Source(table_);
    c_.Attribute(source_, "Name", "D", "16");
    c_.Run(source_, QAVP_Ready);  // online: a handle and an expiry 60 s ahead
    ASSERT_EQ(source_->SourceState, QAVP_Active);
    ASSERT_NE(source_->Handle, 0u);
    c_.sent.clear();
  }
  void TearDown() override { xdpudp::SetClock(nullptr); }

  ScriptedCollector c_;
  ApplicationEntry* application_ = nullptr;
  TableEntry* table_ = nullptr;
  SourceEntry* source_ = nullptr;
};

TEST_F(OfflineQueue, FileSourceGoesOfflineAtOnce) {
  source_->SourceType = QAVP_SOURCE_FILE;
  c_.Run(source_, QAVP_Inactive);
  EXPECT_EQ(c_.Count(QAVP_DP_OFFLINE), 1);
  EXPECT_EQ(xdpudp::ParkedCopyCount(c_.anchor()), 0);
  EXPECT_EQ(source_->Handle, 0u);
  EXPECT_EQ(source_->SourceState, QAVP_Ready);
}

TEST_F(OfflineQueue, TwoOfflinesWithinTheTimeToLiveParkOneCopyWithTheLaterExpiry) {
  c_.Run(source_, QAVP_Inactive);
  source_->DataExpireTime += 30;
  c_.Run(source_, QAVP_Inactive);
  EXPECT_EQ(c_.Count(QAVP_DP_OFFLINE), 0);
  ASSERT_EQ(xdpudp::ParkedCopyCount(c_.anchor()), 1);
  EXPECT_EQ(c_.anchor()->pDCHwaitQueue->DataExpireTime, clock_seconds + 90);
  EXPECT_EQ(c_.anchor()->pDCHwaitQueue->CopySource, source_);
  // The copy has texts of its own.
  EXPECT_NE(c_.anchor()->pDCHwaitQueue->pSourceNodeName, source_->pSourceNodeName);
  EXPECT_STREQ(c_.anchor()->pDCHwaitQueue->pSourceNodeName, source_->pSourceNodeName);
  EXPECT_NE(source_->Handle, 0u);  // the collector still has it online
}

TEST_F(OfflineQueue, BackOnlineWithinTheTimeToLiveSendsNothing) {
  uint32_t handle = source_->Handle;
  c_.Run(source_, QAVP_Inactive);
  clock_seconds += 30;
  c_.Run(source_, QAVP_Ready);
  EXPECT_TRUE(c_.sent.empty());
  EXPECT_EQ(source_->Handle, handle);
  EXPECT_EQ(source_->SourceState, QAVP_Active);
  EXPECT_EQ(xdpudp::ParkedCopyCount(c_.anchor()), 0);
}

TEST_F(OfflineQueue, ExpiredCopyIsHandedBackAndItsOfflineSentOnce) {
  c_.Run(source_, QAVP_Inactive);
  EXPECT_FALSE(xdpudp::HandBackExpiredCopy(c_.anchor(), clock_seconds + 59));
  clock_seconds += 60;
  EXPECT_TRUE(xdpudp::HandBackExpiredCopy(c_.anchor(), clock_seconds));
  EXPECT_FALSE(xdpudp::HandBackExpiredCopy(c_.anchor(), clock_seconds));  // already Inactive
  xdpudp::StepLink(c_.comm(), c_.link());
  EXPECT_EQ(c_.Count(QAVP_DP_OFFLINE), 1);
  EXPECT_EQ(xdpudp::ParkedCopyCount(c_.anchor()), 0);  // and freed: the leak check sees it
}

TEST_F(OfflineQueue, CopyHandedBackWhileItsSourceReturnsSendsNoOffline) {
  c_.Run(source_, QAVP_Inactive);
  clock_seconds += 60;
  // The source comes online again, and the scheduler hands its copy to the link behind it.
  uint32_t handle = source_->Handle;
  QAVP_UpdateSourceEntryState(source_, QAVP_Ready);
  QAVP_EnqueueSourceToDCH(c_.anchor(), source_);
  ASSERT_TRUE(xdpudp::HandBackExpiredCopy(c_.anchor(), clock_seconds));
  xdpudp::StepLink(c_.comm(), c_.link());
  EXPECT_EQ(c_.Count(QAVP_DP_OFFLINE), 0);
  EXPECT_EQ(c_.Count(QAVP_DP_ONLINE), 0);
  EXPECT_EQ(source_->Handle, handle);
  EXPECT_EQ(source_->SourceState, QAVP_Active);
  EXPECT_EQ(xdpudp::ParkedCopyCount(c_.anchor()), 0);
}

TEST_F(OfflineQueue, UnregisterSendsTheOfflineOfEveryParkedCopyFirst) {
  SourceEntry* others[] = {c_.Source(table_, "n2"), c_.Source(table_, "n3")};
  for (SourceEntry* s : others) {
    s->Handle = 100;
    s->DataExpireTime = clock_seconds + 60;
    c_.Run(s, QAVP_Inactive);
  }
  c_.Run(source_, QAVP_Inactive);
  ASSERT_EQ(xdpudp::ParkedCopyCount(c_.anchor()), 3);
  c_.Run(source_, QAVP_Unregister);
  EXPECT_EQ(c_.Types(), (std::vector<uint16_t>{QAVP_DP_OFFLINE, QAVP_DP_OFFLINE, QAVP_DP_OFFLINE,
                                               QAVP_DP_UNREGISTER}));
  EXPECT_EQ(source_->SourceState, QAVP_Initial);
  EXPECT_EQ(xdpudp::ParkedCopyCount(c_.anchor()), 0);
}

TEST_F(OfflineQueue, RemovingAnEntryThatIsNotQueuedChangesNothing) {
  c_.Run(source_, QAVP_Inactive);
  EXPECT_EQ(QAVP_RemoveSourceFromWaitQueue(c_.anchor(), source_), 0);
  EXPECT_EQ(QAVP_RemoveSourceFromWaitQueue(c_.anchor(), nullptr), 0);
  EXPECT_EQ(xdpudp::ParkedCopyCount(c_.anchor()), 1);
}

TEST_F(OfflineQueue, ReleasedSourceLeavesItsCopyWithoutReference) {
  c_.Run(source_, QAVP_Inactive);
  QAVP_ReleaseApplResources(c_.anchor(), application_, 1);
  ASSERT_EQ(xdpudp::ParkedCopyCount(c_.anchor()), 1);
  EXPECT_EQ(c_.anchor()->pDCHwaitQueue->CopySource, nullptr);
  clock_seconds += 60;
  ASSERT_TRUE(xdpudp::HandBackExpiredCopy(c_.anchor(), clock_seconds));
  xdpudp::StepLink(c_.comm(), c_.link());  // its offline reads nothing of the source
  EXPECT_EQ(xdpudp::ParkedCopyCount(c_.anchor()), 0);
}

}  // namespace
