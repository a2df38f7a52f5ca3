// Which provider types hold an application, and the record buffers of I/O entries.
#include "xdpudp/combined_appl.h"

#include <array>
#include <cstring>
#include <memory>

#include "model_fixture.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/release.h"

namespace xdpudp::testing {
namespace {

// The tests define applications in anchors of several provider types and follow the shared list at
// pFirstCombinedApplInfo, where providers holding the same application name meet in one record.
// The fixture makes one anchor per type under test, and each definition or release through an
// anchor is checked by its effect on that list. The buffer tests further down work on a single I/O
// entry instead: they change its data size and the buffer states, and check whether a request
// reuses a buffer or chains a new one.
class CombinedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int type : {QAVP_DP_APIS, QAVP_DP_ASFS, QAVP_DP_FILE, QAVP_DP_ODBC, QAVP_DP_SOCK})
      anchors_[type] = std::make_unique<TestAnchor>(type);
  }
  // Valid for the five types made in SetUp; the slots of other types hold a null pointer.
  DP_Anchor* Anchor(int type) { return anchors_[type]->get(); }
  ApplicationEntry* Define(int type, const char* name) {
    return QAVP_InitializeApplicationEntry(Anchor(type), name, 1, nullptr);
  }
  // Compares with case, unlike the engine's own matching, so a record is found under the spelling
  // it was created with.
  static CombinedApplInfo* Record(const char* name) {
    for (CombinedApplInfo* info = pFirstCombinedApplInfo; info != nullptr; info = info->pNext)
      if (strcmp(info->ApplName, name) == 0) return info;
    return nullptr;
  }

  // Declared before the anchors, so it is destroyed after them and outlives their cleanup.
  RecordingRuntime runtime_;
  std::array<std::unique_ptr<TestAnchor>, QAVP_DP_TYPES> anchors_;
};

TEST_F(CombinedTest, OneRecordPerNameCountsTheProviderTypes) {
  ApplicationEntry* inFile = Define(QAVP_DP_FILE, "ORDERS");
  // The lower-case spelling must join the record made for "ORDERS", which takes its count from 1
  // to 2.
  ApplicationEntry* inAsfs = Define(QAVP_DP_ASFS, "orders");
  CombinedApplInfo* record = Record("ORDERS");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->pNext, nullptr);
  EXPECT_EQ(record->ApplCount, 2);
  EXPECT_EQ(record->pAE[QAVP_DP_FILE], inFile);
  EXPECT_EQ(record->pDPAB[QAVP_DP_ASFS], Anchor(QAVP_DP_ASFS));
  EXPECT_EQ(QAVP_IsMixedDPsources(Anchor(QAVP_DP_FILE), inFile), 1);
  EXPECT_EQ(QAVP_IsMixedDPsources(Anchor(QAVP_DP_ASFS), inAsfs), 1);

  // A second add through the same anchor is a duplicate and changes nothing.
  QAVP_AddCombinedApplInfo(Anchor(QAVP_DP_FILE), inFile);
  EXPECT_EQ(record->ApplCount, 2);

  // Releasing the file provider's entry takes it out of the record, so the name is no longer mixed
  // for the ASFS provider that still holds it.
  QAVP_ReleaseApplResources(Anchor(QAVP_DP_FILE), inFile, 1);
  EXPECT_EQ(record->ApplCount, 1);
  EXPECT_EQ(QAVP_IsMixedDPsources(Anchor(QAVP_DP_ASFS), inAsfs), 0);
  // Removing an application that is not the one recorded changes nothing.
  ApplicationEntry stranger{};
  // The name matches the record but the address does not; a removal that went by name alone would
  // drop the count to 0 here.
  strcpy(stranger.ApplName, "ORDERS");
  QAVP_RemoveCombinedApplInfo(Anchor(QAVP_DP_ASFS), &stranger);
  EXPECT_EQ(record->ApplCount, 1);
  QAVP_ReleaseApplResources(Anchor(QAVP_DP_ASFS), inAsfs, 1);
  // The last holder is gone and the record with it, so the checks search the list again instead of
  // reading the old pointer.
  EXPECT_EQ(Record("ORDERS"), nullptr);
  EXPECT_EQ(pFirstCombinedApplInfo, nullptr);
}

TEST_F(CombinedTest, NextAnchorInProviderTypeOrder) {
  // Defined in another order than the walk returns, which shows that the order comes from the
  // provider type and not from the time of definition.
  Define(QAVP_DP_SOCK, "SHARED");
  Define(QAVP_DP_APIS, "SHARED");
  Define(QAVP_DP_ODBC, "SHARED");
  // A null anchor starts the walk; passing each result back in gives the next holder, and null
  // ends it after the last one.
  EXPECT_EQ(QAVP_GetCombinedApplInfoNextDPAB("SHARED", nullptr), Anchor(QAVP_DP_APIS));
  EXPECT_EQ(QAVP_GetCombinedApplInfoNextDPAB("shared", Anchor(QAVP_DP_APIS)), Anchor(QAVP_DP_ODBC));
  EXPECT_EQ(QAVP_GetCombinedApplInfoNextDPAB("SHARED", Anchor(QAVP_DP_ODBC)), Anchor(QAVP_DP_SOCK));
  EXPECT_EQ(QAVP_GetCombinedApplInfoNextDPAB("SHARED", Anchor(QAVP_DP_SOCK)), nullptr);
  // The file provider does not hold SHARED, so it is no valid position in the walk and gets null,
  // not the next higher type.
  EXPECT_EQ(QAVP_GetCombinedApplInfoNextDPAB("SHARED", Anchor(QAVP_DP_FILE)), nullptr);
  EXPECT_EQ(QAVP_GetCombinedApplInfoNextDPAB("OTHER", nullptr), nullptr);
  EXPECT_EQ(QAVP_GetCombinedApplInfoNextDPAB("", nullptr), nullptr);
  EXPECT_EQ(QAVP_GetCombinedApplInfoNextDPAB(nullptr, nullptr), nullptr);
}

TEST_F(CombinedTest, TheEnginesOwnApplicationsAreNeverRecorded) {
  for (const char* name : {"ZJgent", "SNMP-Manager", "Internet", "intern"}) {
    ApplicationEntry* file = Define(QAVP_DP_FILE, name);
    ApplicationEntry* sock = Define(QAVP_DP_SOCK, name);
    ASSERT_NE(file, nullptr);
    // Two providers hold the name, yet it does not count as mixed, because the answer depends on a
    // record that was never made.
    EXPECT_EQ(QAVP_IsMixedDPsources(Anchor(QAVP_DP_FILE), file), 0) << name;
    EXPECT_EQ(QAVP_GetCombinedApplInfoNextDPAB(name, nullptr), nullptr) << name;
    EXPECT_NE(sock, nullptr);
  }
  EXPECT_EQ(pFirstCombinedApplInfo, nullptr);
}

class BufferTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    io_ = QAVP_InitializeIOEntry(anchor(), nullptr, 'F');
    ASSERT_NE(io_, nullptr);
  }
  void TearDown() override {
    // The entry goes first, while the anchor it was made from still exists.
    xdpudp::FreeIOEntry(anchor(), io_);
    ModelTest::TearDown();
  }
  IOEntry* io_ = nullptr;
};

TEST_F(BufferTest, BuffersHoldTheDataSizeAndAreTakenWhenFree) {
  io_->DataBufferSize = 100;
  BufferHeader* first = QAVP_GetNextFreeBuffer(io_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->BuffSize, 1024);  // the smallest block
  EXPECT_EQ(first->BuffState, QAVP_BUFF_ALLOCATED);
  EXPECT_EQ(first->BuffSeq, 1);
  EXPECT_EQ(first->DataLength, 0);
  // Writes one byte more than the data size of 100, so that byte 100 shows where the clearing on
  // reuse stops.
  memset(QAVP_BufferData(first), 'x', 101);
  first->BuffState = QAVP_BUFF_NOT_IN_USE;
  BufferHeader* again = QAVP_GetNextFreeBuffer(io_);
  EXPECT_EQ(again, first);
  EXPECT_EQ(QAVP_BufferData(again)[0], 0);  // cleared for the data size
  EXPECT_EQ(QAVP_BufferData(again)[100], 'x');

  io_->DataBufferSize = 2000;
  BufferHeader* second = QAVP_GetNextFreeBuffer(io_);  // the first is in use
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(QAVP_BufferDataSize(second), 2000);
  EXPECT_EQ(second->BuffSeq, 2);
  first->BuffState = QAVP_BUFF_NOT_IN_USE;  // free, but too small now
  BufferHeader* third = QAVP_GetNextFreeBuffer(io_);
  EXPECT_EQ(third->BuffSeq, 3);
  second->BuffState = QAVP_BUFF_VALID_DATA;
  third->BuffState = QAVP_BUFF_NOT_IN_USE;
  // The third buffer is free but was made for 2000 bytes, 10 too few, and the second holds valid
  // data, so a fourth is made.
  io_->DataBufferSize = 2010;
  BufferHeader* fourth = QAVP_GetNextFreeBuffer(io_);
  EXPECT_EQ(QAVP_BufferDataSize(fourth), 2010);
  EXPECT_EQ(fourth->BuffSeq, 4);
  int chained = 0;
  // Buffers that became too small stay in the chain, so it holds all four.
  for (BufferHeader* b = io_->pFirstBH; b != nullptr; b = b->pNext) ++chained;
  EXPECT_EQ(chained, 4);
  EXPECT_STREQ(QAVP_BufferStateName(second->BuffState), "ValidData");
  EXPECT_STREQ(QAVP_BufferStateName(0), "NoStatus");

  io_->DataBufferSize = -1;  // a size no buffer can hold
  EXPECT_EQ(QAVP_GetNextFreeBuffer(io_), nullptr);
  EXPECT_EQ(QAVP_AllocateIObuffer(io_), 0);
}

}  // namespace
}  // namespace xdpudp::testing
