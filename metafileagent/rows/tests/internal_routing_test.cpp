// Internal routing: one block per name whatever its case, redirected sources made and
// brought online at the first dispatch (one per output source), the record buffer, the
// instance-name prefix, offline follow with the open summary written first, the cleared
// links, and unlinking and dissolving.
#include "xdpudp/internal_routing.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "routing_fixture.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::Row;
using xdpudp::testing::SummaryTest;

class InternalRouting : public xdpudp::testing::RoutingTest {};

TEST_F(InternalRouting, NamesMeetInOneBlockWhateverTheirCase) {
  EXPECT_STREQ(block_->pRoutingName, "ABC");
  EXPECT_EQ(xdpudp::CreateInternalRoutingBlock(c_.anchor(), "ABC"), block_);
  InternalRoutingBlock* other = xdpudp::CreateInternalRoutingBlock(c_.anchor(), "xyz");
  EXPECT_NE(other, block_);
  EXPECT_EQ(block_->pNext, other);
}

TEST_F(InternalRouting, DispatchWithoutARecordOnlyBringsTheFollowersOnline) {
  TableEntry* in = Input("IN1", "ABC", false);
  Dispatch(output_, "");
  std::vector<SourceEntry*> followers = Followers(in, output_);
  ASSERT_EQ(followers.size(), 1u);
  SourceEntry* f = followers[0];
  EXPECT_EQ(f->RedirectedSource, 1);
  EXPECT_EQ(f->SourceState, QAVP_Active);
  EXPECT_STREQ(f->pSourceNodeName, "host1");
  EXPECT_EQ(c_.Count(QAVP_DP_ONLINE), 1);
  EXPECT_EQ(c_.Count(QAVP_DP_DATA), 0);
  EXPECT_EQ(in->SourceCount, 2);
  EXPECT_EQ(block_->RouteCount, 0);
}

TEST_F(InternalRouting, EachOutputSourceHasItsOwnFollowerInEveryInputTable) {
  TableEntry* in1 = Input("IN1", "abc", false);
  TableEntry* in2 = Input("IN2", "Abc", false);
  SourceEntry* second = OutputSource("host2");
  Dispatch(output_, "a;1;");
  Dispatch(second, "b;2;");
  Dispatch(output_, "c;3;");
  for (TableEntry* in : {in1, in2}) {
    ASSERT_EQ(Followers(in, output_).size(), 1u);
    ASSERT_EQ(Followers(in, second).size(), 1u);
    EXPECT_STREQ(Followers(in, second)[0]->pSourceNodeName, "host2");
  }
  std::vector<Row> rows = SentRows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(Text(rows[0], "Host"), "a");
  EXPECT_EQ(Number(rows[0], "Value"), 1);
  EXPECT_EQ(Text(rows[5], "Host"), "c");
  EXPECT_EQ(c_.Count(QAVP_DP_ONLINE), 4);
}

TEST_F(InternalRouting, ShorterRecordReusesTheBufferAndALongerOneReplacesIt) {
  Input("IN1", "abc", false);
  Dispatch(output_, "long-name;12345;");
  char* first = block_->IRB_Data;
  EXPECT_EQ(block_->Data_Length, 16);
  Dispatch(output_, "b;2;");
  EXPECT_EQ(block_->IRB_Data, first);
  EXPECT_STREQ(block_->IRB_Data, "b;2;");
  Dispatch(output_, "a-much-longer-record;1;");
  EXPECT_EQ(block_->Data_Length, 23);
  EXPECT_STREQ(block_->IRB_Data, "a-much-longer-record;1;");
}

TEST_F(InternalRouting, FollowerNameTakesTheInstancePrefixOnce) {
  QAV0_InitializeProductSpec("inst", 1);
  const char* instance = QAV0_QueryProductSpec(33);
  if (instance == nullptr || strcmp(instance, "inst") != 0) {
    QAV0_InitializeProductSpec(nullptr, 1);
    FAIL() << "the product profile gives no instance name";
  }
  TableEntry* in = Input("IN1", "abc", false);
  SourceEntry* named = OutputSource("inst_host2");
  Dispatch(output_, "");
  Dispatch(named, "");
  QAV0_InitializeProductSpec(nullptr, 1);
  EXPECT_STREQ(Followers(in, output_)[0]->pSourceNodeName, "inst_host1");
  EXPECT_STREQ(Followers(in, named)[0]->pSourceNodeName, "inst_host2");
}

TEST_F(InternalRouting, FollowersGoOfflineWithTheirSummaryWrittenFirst) {
  TableEntry* plain = Input("IN1", "abc", false);
  TableEntry* summed = Input("IN2", "abc", true);
  for (const char* record : {"a;1;", "b;2;", "a;3;"}) Dispatch(output_, record);
  SourceEntry* p = Followers(plain, output_)[0];
  SourceEntry* f = Followers(summed, output_)[0];
  ASSERT_NE(f->SMB, nullptr);
  EXPECT_EQ(f->SMB->ArrayDataSize, 3);
  EXPECT_EQ(c_.Count(QAVP_DP_DATA), 3);  // only the plain table's rows so far
  c_.sent.clear();
  // Data that never lives on: the offlines are sent at once rather than parked.
  plain->TTL = 0;
  summed->TTL = 0;
  p->DataExpireTime = 0;
  f->DataExpireTime = 0;
  QAVP_CheckRedirectSourceOffline(c_.anchor(), output_, block_);
  std::vector<Row> rows = SentRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(rows[0], "Host"), "a");
  EXPECT_EQ(Number(rows[0], "_Occurrences"), 2);
  EXPECT_EQ(Number(rows[0], "Value"), 4);
  EXPECT_EQ(Text(rows[1], "Host"), "b");
  // Both went through the link's offline step, which leaves a source Ready, though the
  // plain follower's offline cleared the summarised one's link to the output source.
  EXPECT_EQ(p->SourceState, QAVP_Ready);
  EXPECT_EQ(f->SourceState, QAVP_Ready);
  EXPECT_EQ(c_.Count(QAVP_DP_OFFLINE), 2);
  EXPECT_EQ(p->Handle, 0u);
  EXPECT_EQ(f->Handle, 0u);
  EXPECT_EQ(f->pInputSource, nullptr);
  EXPECT_EQ(f->SMB->ArraySize, 0);
}

TEST_F(InternalRouting, OfflineOfAnotherTablesSourceIsIgnored) {
  TableEntry* in = Input("IN1", "abc", false);
  Dispatch(output_, "");
  QAVP_CheckRedirectSourceOffline(c_.anchor(), Followers(in, output_)[0], block_);
  EXPECT_EQ(Followers(in, output_)[0]->SourceState, QAVP_Active);
}

TEST_F(InternalRouting, DependentStateTypeAndClearedLinks) {
  TableEntry* in = Input("IN1", "abc", false);
  Dispatch(output_, "");
  SourceEntry* f = Followers(in, output_)[0];
  QAVP_UpdateSourceEntryState(f, QAVP_Ready);
  QAVP_SetDependentSourceActive(out_, output_);
  EXPECT_EQ(f->SourceState, QAVP_Active);
  QAVP_SetDependentSourceType(out_, output_, QAVP_SOURCE_SOCK);
  EXPECT_EQ(f->SourceType, QAVP_SOURCE_SOCK);
  QAVP_SetDependentSourceActive(nullptr, output_);
  QAVP_ClearIRBinputSource(c_.anchor(), output_);  // OUT comes before IN1
  EXPECT_EQ(f->pInputSource, nullptr);
  Dispatch(output_, "");  // a new follower
  EXPECT_EQ(Followers(in, output_).size(), 1u);
  EXPECT_NE(Followers(in, output_)[0], f);
}

TEST_F(InternalRouting, RemovingAnInputShortensTheChainAndTheOutputDissolvesTheBlock) {
  TableEntry* in1 = Input("IN1", "abc", false);
  TableEntry* in2 = Input("IN2", "abc", false);
  TableEntry* in3 = Input("IN3", "abc", false);
  xdpudp::RemoveTableFromIRB(c_.anchor(), block_, in2);
  EXPECT_EQ(block_->pFirstInputTable, in1);
  EXPECT_EQ(in1->pNextRoutedTable, in3);
  EXPECT_EQ(block_->InputCount, 2);
  xdpudp::RemoveTableFromIRB(c_.anchor(), block_, in1);
  EXPECT_EQ(block_->pFirstInputTable, in3);
  xdpudp::RemoveTableFromIRB(c_.anchor(), block_, out_);
  block_ = nullptr;
  EXPECT_EQ(c_.anchor()->pFirstIRB, nullptr);
  EXPECT_EQ(out_->pIRB, nullptr);
  EXPECT_EQ(in3->pIRB, nullptr);
  EXPECT_EQ(in3->pNextRoutedTable, nullptr);
  xdpudp::RemoveTableFromIRB(c_.anchor(), nullptr, in3);  // nothing happens
}

}  // namespace
