// Power losses of a keyed file that flushes on its own while the flush journal of its
// index file passes its bound in the middle of a run of changes. This program runs with
// QBS_CBTJNLMAX=16384, and the file holds more index blocks than the pool has buffers:
// the index file flushes itself within a run, and that flush's commit names records
// written since the last flush request, so the data file is synced before it. The losses
// count as in keyed_power_loss.h: none refused, unwritten or lost.
#include "keyed_power_loss.h"

namespace {

using namespace kftest;

class KeyedFileJournalBound : public KeyedPowerLosses,
                              public ::testing::WithParamInterface<uint32_t> {};

TEST_P(KeyedFileJournalBound, LossesAcrossTheIndexFilesOwnFlushesLoseNothing) {
  LossPlan plan{200, GetParam()};
  plan.rounds = 30;
  plan.changes = 480;
  plan.writes = 1500;
  plan.preload = 4000;
  LoseRounds(plan);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KeyedFileJournalBound, ::testing::Values(1u, 2u, 3u, 4u, 5u));

// Adds among the records of a file bigger than the pool, without a flush request, until
// the index file flushes on its own; then the power goes. The records added up to that
// flush are all there, whole, and the file verifies as it is (no rebuild): the flush
// synced the data file before its commit named them, with the data file's length.
TEST_F(KeyedPowerLosses, AFlushTheIndexFileMakesOnItsOwnNamesOnlyRecordsOnTheDisk) {
  ASSERT_EQ(qbsisini(16, 8192), 1);
  fs_.SetPartialWriteBack(146, 512);
  ASSERT_NO_FATAL_FAILURE(MakeCatalog("CAT"));
  {
    Keyed file;
    ASSERT_EQ(file.Open("CAT", 3), 0);
    for (int n = 0; n < 6000; n += 2) ASSERT_EQ(file.Add(RecordOf(n, 1)), 0);
    ASSERT_EQ(file.Close(), 0);
  }
  Keyed file;
  ASSERT_EQ(file.Open("CAT", 3), 0);
  // Without a flush request nothing is synced but by such a flush.
  const int syncs = fs_.syncs();
  int added = 0;
  for (int n = 1; n < 6000 && fs_.syncs() == syncs; n += 2, ++added)
    ASSERT_EQ(file.Add(RecordOf(n, 1)), 0);
  ASSERT_NE(fs_.syncs(), syncs) << "no flush of its own in 3000 adds";
  // A few more that no commit names.
  for (int n = 1 + 2 * added; n < 1 + 2 * (added + 20); n += 2)
    ASSERT_EQ(file.Add(RecordOf(n, 1)), 0);
  ASSERT_NO_FATAL_FAILURE(LosePower());
  MessageCapture messages;
  ASSERT_EQ(file.Open("CAT", 1), 0);
  EXPECT_TRUE(messages.Has("QBS0002")) << ::testing::PrintToString(messages.Messages());
  for (int n = 0; n < 2 * added; ++n) {
    std::string back;
    ASSERT_EQ(file.Read(KeyOf(n), &back), 0) << NameOf(n);
    EXPECT_EQ(back, RecordOf(n, 1)) << NameOf(n);
  }
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(qbsisver("CAT"), 1);
}

}  // namespace
