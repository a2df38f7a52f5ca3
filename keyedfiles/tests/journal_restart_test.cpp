// Power cuts across the flush journal's checkpoints. This program runs with
// QBS_CBTJNLMAX=16384: the journal passes its bound every few flushes, the file is synced
// and the journal starts afresh under a new header, over the bytes of the last one. A cut
// at any write leaves the file as its last whole flush made it, or the cut one; never a
// block that a record of an earlier start of the journal would take back.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "btree/tree.h"
#include "kf_test.h"
#include "qfn/bytes.h"
#include "testing/memory_file_system.h"
#include "testing/process_end.h"

namespace {

constexpr uint64_t kBound = 16384;

// Key number -> item, as the file holds them.
using Contents = std::map<int, int32_t>;

std::string KeyOf(int n) {
  char key[48];
  std::snprintf(key, sizeof key, "key %06d and some bytes to fill the leaves", n);
  return key;
}

Contents Read(cb_tree* tree) {
  Contents found;
  int32_t item = 0;
  char key[64];
  for (int r = qbscbhd(tree, &item); r == 1; r = qbscbnxt(tree, &item)) {
    int length = 0;
    if (qbscbkln(tree, &length) != 1 || qbscbkey(tree, key, sizeof key) != 1) break;
    int n = -1;
    std::sscanf(key, "key %d", &n);
    found[n] = item;
  }
  return found;
}

// A change of one key: in when it is out, out when it is in (with its item).
bool Toggle(cb_tree* tree, Contents& contents, int n, int32_t item) {
  const std::string key = KeyOf(n);
  const int length = static_cast<int>(key.size());
  auto it = contents.find(n);
  if (it != contents.end()) {
    if (qbscbdel(tree, key.data(), length, it->second) != 1) return false;
    contents.erase(it);
    return true;
  }
  if (qbscbins(tree, key.data(), length, item, 0) != 1) return false;
  contents[n] = item;
  return true;
}

uint64_t Salt(qbsfiles::testing::MemoryFileSystem& fs) {
  auto journal = fs.Contents("r.idx.jnl");
  return journal && journal->size() >= 12 ? qfn::LoadLE64(journal->data() + 4) : 0;
}

TEST(JournalRestart, PowerCutsAcrossCheckpointsLeaveTheLastWholeFlush) {
  qbsfiles::testing::MemoryFileSystem fs;
  qbsfiles::FileSystem* previous = qbsfiles::InstallFileSystem(&fs);
  ASSERT_EQ(qbscbini(8, 8192), 1);
  ASSERT_EQ(qbsfiles::JournalBound(qbsfiles::btree::TheAnchor().pool), kBound)
      << "this program needs QBS_CBTJNLMAX=" << kBound;
  cb_tree* made = qbscbcrt("r.idx", nullptr, 512);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(qbscbclo(made), 1);
  std::mt19937 random(146);
  Contents flushed;
  int restarts = 0;
  int cut_flush_kept = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    cb_tree* tree = qbscbopn("r.idx", QBSCB_READ_WRITE, nullptr);
    ASSERT_NE(tree, nullptr);
    Contents contents = flushed;
    const int flushes = 5 + static_cast<int>(random() % 40);
    uint64_t salt = 0;
    bool cut_flush_answered = false;
    for (int f = 0; f < flushes; ++f) {
      for (int c = 1 + static_cast<int>(random() % 4); c > 0; --c) {
        ASSERT_TRUE(Toggle(tree, contents, static_cast<int>(random() % 400),
                           static_cast<int32_t>(random() % 1000)));
      }
      const bool last = f + 1 == flushes;
      if (last) fs.StopWritesAfter(static_cast<int>(random() % 30));
      const bool answered = qbscbfls(tree) == 1;
      if (answered && !last) flushed = contents;
      if (last) cut_flush_answered = answered;
      if (f > 0 && Salt(fs) != salt) ++restarts;
      salt = Salt(fs);
    }
    fs.PowerLoss();
    fs.Heal();
    qbsfiles::testing::EndIndexFileProcess();
    ASSERT_EQ(qbscbini(8, 8192), 1);

    tree = qbscbopn("r.idx", QBSCB_READ_WRITE, nullptr);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(qbscbver(tree), 1);
    const Contents found = Read(tree);
    // A flush that answered success is there, whatever the cut did after it.
    EXPECT_TRUE(found == contents || (!cut_flush_answered && found == flushed))
        << found.size() << " keys, " << flushed.size() << " flushed, " << contents.size()
        << " in the cut flush, which answered " << (cut_flush_answered ? "1" : "-1");
    if (found != flushed && found == contents) ++cut_flush_kept;
    flushed = found;
    ASSERT_EQ(qbscbclo(tree), 1);
  }
  // The journal started afresh many times, and cuts landed after commits as well.
  EXPECT_GT(restarts, 20);
  EXPECT_GT(cut_flush_kept, 0);
  EXPECT_EQ(qbscbxit(), 1);
  qbsfiles::InstallFileSystem(previous);
}

}  // namespace
