// Index files without keys: the service and its pool, the numbers and their texts, the
// control block on disk (hand-written golden files), control records shared by handles,
// and what a failed write or a power loss leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "btree/tree.h"
#include "kf_test.h"
#include "qbscore/qbstr.h"
#include "qfn/bytes.h"
#include "qtest/trace_capture.h"
#include "testing/memory_file_system.h"
#include "testing/process_end.h"

namespace {

using kftest::Context;
using kftest::Error;
using kftest::FileBytes;
using kftest::Fixture;
using kftest::IndexFileTest;
using kftest::OpenFileBytes;

TEST(IndexService, PoolSizesAndUseCounts) {
  struct Case {
    int count, size;
    int buffers, bytes;
  };
  for (Case c :
       {Case{0, 0, 5, 8192}, Case{2, 20, 4, 512}, Case{7, 36, 7, 36}, Case{3, 1000, 4, 1000}}) {
    ASSERT_EQ(qbscbini(c.count, c.size), 1);
    EXPECT_EQ(qbscbbcn(), c.buffers) << c.count;
    EXPECT_EQ(qbscbbus(), c.bytes) << c.size;
    EXPECT_EQ(qbscbxit(), 1);
    EXPECT_EQ(qbscbbus(), 0);
  }

  ASSERT_EQ(qbscbini(8, 512), 1);
  EXPECT_EQ(qbscbini(20, 4096), 1);  // a second start changes nothing
  EXPECT_EQ(qbscbbus(), 512);
  EXPECT_EQ(qbscbrmb(100), 4);  // at least four stay
  EXPECT_EQ(qbscbbcn(), 4);
  EXPECT_EQ(qbscbrmb(1), 0);
  EXPECT_EQ(qbscbadb(3), 3);
  EXPECT_EQ(qbscbbcn(), 7);
  EXPECT_EQ(qbscbxit(), 1);  // only lowers the use count
  EXPECT_EQ(qbscbbus(), 512);
  EXPECT_EQ(qbscbxit(), 1);
  EXPECT_EQ(qbscbbus(), 0);
  EXPECT_EQ(qbscbadb(1), 0);
  EXPECT_EQ(Error(), QBSCB_NO_POOL);
  EXPECT_EQ(Context(), 4);
  EXPECT_EQ(qbscbrmb(1), 0);
  EXPECT_EQ(qbscbopn("anything", QBSCB_READ_WRITE, nullptr), nullptr);
  EXPECT_EQ(Error(), QBSCB_NO_POOL);
  EXPECT_EQ(qbscbxit(), 1);      // nothing left to undo
  ASSERT_EQ(qbscbini(0, 0), 1);  // and the service starts again
  EXPECT_EQ(qbscbbcn(), 5);
  EXPECT_EQ(qbscbxit(), 1);
}

TEST(IndexService, NumbersAndTheirTexts) {
  EXPECT_STREQ(qbscberr(20), "node in tree is corrupted");
  EXPECT_STREQ(qbscberr(22), "no mark in index");
  EXPECT_STREQ(qbscberr(23), "Unknown cbt error number");
  EXPECT_STREQ(qbscberr(-1), "Unknown cbt error number");
  EXPECT_STREQ(qbscbfcn(26), "cbblksize");
  EXPECT_STREQ(qbscbfcn(27), "Unknown cbt function number");
  EXPECT_STREQ(qbscbcon(42), "re-syncronizing parent and child nodes");
  EXPECT_STREQ(qbscbcon(50), "positioning to mark in index");
  EXPECT_STREQ(qbscbcon(51), "Unknown cbt context number");

  // The numbers are the calling thread's: a thread that never called prints the zeros.
  *qbscbecd() = 5;
  std::string printed;
  std::thread other([&] {
    testing::internal::CaptureStdout();
    qbscbprt();
    printed = testing::internal::GetCapturedStdout();
  });
  other.join();
  EXPECT_EQ(printed, "context: no context set, function: no function set\nno error\n");
  EXPECT_EQ(Error(), 5);
}

TEST_F(IndexFileTest, GoldenControlBlocks) {
  const std::string name = Path("new.idx");
  cb_tree* tree = qbscbcrt(name.c_str(), nullptr, 0);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(FileBytes(name), Fixture("btree/new_512.hex"));  // the mark stays 0 while made
  EXPECT_EQ(qbscbclo(tree), 1);
  EXPECT_EQ(FileBytes(name), Fixture("btree/new_512.hex"));
  EXPECT_EQ(qbscbbls(name.c_str()), 512);

  tree = qbscbopn(name.c_str(), QBSCB_READ_WRITE, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(OpenFileBytes(name), Fixture("btree/open_512.hex"));
  EXPECT_EQ(qbscbbls(name.c_str()), 512);  // from the open record
  EXPECT_EQ(qbscbclo(tree), 1);
  EXPECT_EQ(FileBytes(name), Fixture("btree/new_512.hex"));

  tree = qbscbopn(name.c_str(), QBSCB_READ_ONLY, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(FileBytes(name), Fixture("btree/new_512.hex"));  // a reader writes nothing
  EXPECT_EQ(qbscbclo(tree), 1);

  const std::string small = Path("small.idx");
  tree = qbscbcrt(small.c_str(), nullptr, 10);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(qbscbclo(tree), 1);
  EXPECT_EQ(FileBytes(small), Fixture("btree/new_68.hex"));
  EXPECT_EQ(qbscbbls(small.c_str()), 68);
}

// Control blocks that cannot be trusted: the open fails and leaves nothing open.
TEST_F(IndexFileTest, DamagedControlBlocksAreRefused) {
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;  // stored at offset, the parity fixed up unless the parity is the case
    int error;
    bool fix_parity;
  };
  const Case cases[] = {
      {"parity with a high bit", 30, 0x0001, QBSCB_PARITY, false},
      {"parity wrong", 28, 0x0201, QBSCB_PARITY, false},
      {"root above highblock", 4, 1, QBSCB_CORRUPT, true},
      {"freechain above highblock", 20, 3, QBSCB_CORRUPT, true},
      {"highblock beyond the file", 8, 1, QBSCB_CORRUPT, true},
      {"depth above 1024", 24, 1025, QBSCB_CORRUPT, true},
      {"block size below 68", 0, 64, QBSCB_CORRUPT, true},
      {"block size above the buffers", 0, 16384, QBSCB_BLOCK_SIZE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = Fixture("btree/new_512.hex");
    if (c.offset == 30) {
      qfn::StoreLE16(bytes.data() + 30, static_cast<uint16_t>(c.value));
    } else {
      qfn::StoreLE32(bytes.data() + c.offset, c.value);
    }
    if (c.fix_parity) {
      qfn::StoreLE32(bytes.data() + 28, qbsfiles::btree::B_calc_parity(bytes.data(), 14));
    }
    const std::string name = Path("damaged.idx");
    kftest::WriteBytes(name, bytes);
    EXPECT_EQ(qbscbopn(name.c_str(), QBSCB_READ_ONLY, nullptr), nullptr);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(Context(), c.error == QBSCB_BLOCK_SIZE ? 2 : 7);
    if (c.error == QBSCB_PARITY) {
      EXPECT_EQ(qbscbbls(name.c_str()), -1);
      EXPECT_EQ(Error(), QBSCB_PARITY);
    }
    // Nothing stays open: the file can be made anew.
    cb_tree* fresh = qbscbcrt(name.c_str(), nullptr, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(qbscbclo(fresh), 1);
  }
  EXPECT_EQ(qbscbopn(Path("missing.idx").c_str(), QBSCB_READ_ONLY, nullptr), nullptr);
  EXPECT_EQ(Error(), QBSCB_CANNOT_OPEN);
  EXPECT_EQ(Context(), 2);
  EXPECT_EQ(qbscbbls(Path("missing.idx").c_str()), -1);
  EXPECT_EQ(Error(), QBSCB_CANNOT_OPEN);
}

TEST_F(IndexFileTest, HandlesShareOneControlRecord) {
  const std::string name = Path("shared.idx");
  cb_tree* made = qbscbcrt(name.c_str(), nullptr, 0);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(qbscbclo(made), 1);

  cb_tree* first = qbscbopn(name.c_str(), QBSCB_READ_ONLY, nullptr);
  cb_tree* second = qbscbopn(name.c_str(), QBSCB_READ_WRITE, nullptr);  // upgrades the record
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->ctl, second->ctl);
  EXPECT_EQ(first->ctl->nopen, 2);
  EXPECT_EQ(first->ctl->mode, qbsfiles::btree::kModeReadWrite);
  EXPECT_EQ(OpenFileBytes(name), Fixture("btree/open_512.hex"));  // the upgrade set the mark

  EXPECT_EQ(qbscbclo(second), 1);
  EXPECT_EQ(OpenFileBytes(name), Fixture("btree/open_512.hex"));  // one use is left
  EXPECT_EQ(qbscbdep(first), 0);
  EXPECT_EQ(qbscbclo(first), 1);
  EXPECT_EQ(FileBytes(name), Fixture("btree/new_512.hex"));

  // A closed handle is recognised.
  EXPECT_EQ(qbscbclo(first), -1);
  EXPECT_EQ(Error(), QBSCB_BAD_TREE);
  EXPECT_EQ(Context(), 10);
  EXPECT_EQ(qbscbdep(first), -1);
  EXPECT_EQ(qbscbfls(first), -1);
}

TEST_F(IndexFileTest, CreateRefusals) {
  const std::string name = Path("made.idx");
  EXPECT_EQ(qbscbcrt(name.c_str(), nullptr, 16384), nullptr);  // above the buffers
  EXPECT_EQ(Error(), QBSCB_BLOCK_SIZE);
  EXPECT_EQ(Context(), 9);
  EXPECT_FALSE(std::filesystem::exists(name));

  cb_tree* tree = qbscbcrt(name.c_str(), nullptr, 0);
  ASSERT_NE(tree, nullptr);
  // The name is open in this process: it is not made anew under its handle.
  EXPECT_EQ(qbscbcrt(name.c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(Error(), QBSCB_CANNOT_CREATE);
  EXPECT_EQ(Context(), 1);
  EXPECT_EQ(qbscbclo(tree), 1);
  EXPECT_EQ(qbscbcrt(Path("no/such/dir.idx").c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(Error(), QBSCB_CANNOT_CREATE);
}

TEST_F(IndexFileTest, ExitClosesEveryHandleAtTheLastUse) {
  const std::string name = Path("exit.idx");
  cb_tree* made = qbscbcrt(name.c_str(), nullptr, 0);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(qbscbclo(made), 1);
  ASSERT_EQ(qbscbini(0, 0), 1);  // a second use
  cb_tree* a = qbscbopn(name.c_str(), QBSCB_READ_WRITE, nullptr);
  cb_tree* b = qbscbopn(name.c_str(), QBSCB_READ_ONLY, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(qbscbxit(), 1);
  EXPECT_EQ(qbscbdep(a), 0);  // still open
  EXPECT_EQ(qbscbxit(), 1);
  EXPECT_EQ(qbscbdep(a), -1);
  EXPECT_EQ(FileBytes(name), Fixture("btree/new_512.hex"));
  ASSERT_EQ(qbscbini(0, 0), 1);  // TearDown's exit
}

// The in-memory file system underneath: failed writes and a power cut.
class IndexFileFaults : public IndexFileTest {
 protected:
  void SetUp() override {
    previous_ = qbsfiles::InstallFileSystem(&fs_);
    IndexFileTest::SetUp();
  }
  void TearDown() override {
    IndexFileTest::TearDown();
    qbsfiles::InstallFileSystem(previous_);
  }
  qbsfiles::testing::MemoryFileSystem fs_;
  qbsfiles::FileSystem* previous_ = nullptr;
};

// Appends count new nodes to the tree, as an insertion that grows the file would.
void Grow(cb_tree* tree, int count) {
  using namespace qbsfiles::btree;
  ASSERT_EQ(B_lock_tree(tree), 1);
  for (int i = 0; i < count; ++i) {
    uint32_t block = 0;
    uint8_t* data = B_new_block(tree, &block);
    ASSERT_NE(data, nullptr);
    B_init_leaf(Node(data, tree->ctl->blksize), 0, 0);
    ASSERT_EQ(PutNode(tree, data, kCxNewBlock), 1);
  }
  B_unlock_tree(tree);
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
  return qfn::LoadLE32(bytes.data() + offset);
}

TEST_F(IndexFileFaults, AFailedWriteIsReportedAgainByEveryFlush) {
  cb_tree* tree = qbscbcrt("f.idx", nullptr, 0);
  ASSERT_NE(tree, nullptr);
  Grow(tree, 2);
  ASSERT_EQ(qbscbfls(tree), 1);
  Grow(tree, 1);  // block 3: appended at once, its leaf header still only in memory
  fs_.StopWritesAfter(0);
  EXPECT_EQ(qbscbfls(tree), -1);
  EXPECT_EQ(Error(), QBSCB_FLUSH);
  EXPECT_EQ(Context(), 49);
  EXPECT_EQ(Word(*fs_.Contents("f.idx"), 8), 2u);  // block 0 is not written over them
  EXPECT_EQ(qbscbfls(tree), -1);
  fs_.Heal();
  EXPECT_EQ(qbscbfls(tree), 1);
  EXPECT_EQ(Word(*fs_.Contents("f.idx"), 8), 3u);
  EXPECT_EQ(qbscbclo(tree), 1);
}

TEST_F(IndexFileFaults, APowerLossLeavesTheMarkAndEveryBlockBlock0Names) {
  cb_tree* made = qbscbcrt("p.idx", nullptr, 0);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(qbscbclo(made), 1);
  int syncs = fs_.syncs();
  cb_tree* tree = qbscbopn("p.idx", QBSCB_READ_WRITE, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_GT(fs_.syncs(), syncs);  // the mark is synced at once
  Grow(tree, 3);
  ASSERT_EQ(qbscbfls(tree), 1);
  Grow(tree, 5);  // written, never synced

  fs_.PowerLoss();
  qbsfiles::testing::EndIndexFileProcess();
  ASSERT_EQ(qbscbini(16, 8192), 1);
  std::vector<uint8_t> bytes = *fs_.Contents("p.idx");
  EXPECT_EQ(Word(bytes, 32), 0xFFFFFFFFu);
  EXPECT_EQ(Word(bytes, 8), 3u);
  EXPECT_GE(bytes.size(), (Word(bytes, 8) + 1) * 512u);

  qtest::TraceCapture trace;
  qbstrcmd("ENABLE ERRLOG WARNING");  // notices reach the trace
  tree = qbscbopn("p.idx", QBSCB_READ_WRITE, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Error(), QBSCB_CORRUPT);
  EXPECT_EQ(Context(), 7);
  EXPECT_TRUE(trace.Has("p.idx was not closed properly. Verify required")) << trace.Text();
  EXPECT_EQ(qbscbclo(tree), 1);  // the next proper close clears the mark
  EXPECT_EQ(Word(*fs_.Contents("p.idx"), 32), 0u);
}

// A read-only handle keeps its cursor's leaf pinned; an open for writing in the same
// process then replays the journal a dead writer left: the handle reads the leaf as the
// replay made it, not as it was pinned.
TEST_F(IndexFileFaults, AReplayAtAnUpgradeReachesTheLeafACursorKeptPinned) {
  const char* keys[] = {"A", "B", "C", "D", "E"};
  cb_tree* made = qbscbcrt("u.idx", nullptr, 512);
  ASSERT_NE(made, nullptr);
  for (const char* key : keys) ASSERT_EQ(qbscbins(made, key, 1, 1, 0), 1);
  ASSERT_EQ(qbscbclo(made), 1);
  // A writer gives every pair item 2 and flushes; the power goes before the file holds it.
  cb_tree* writer = qbscbopn("u.idx", QBSCB_READ_WRITE, nullptr);
  ASSERT_NE(writer, nullptr);
  for (const char* key : keys) ASSERT_EQ(qbscbmod(writer, key, 1, 1, key, 1, 2, 0), 1);
  ASSERT_EQ(qbscbfls(writer), 1);
  fs_.PowerLoss();
  qbsfiles::testing::EndIndexFileProcess();
  ASSERT_EQ(qbscbini(16, 8192), 1);

  // A reader beside a writer that still holds the file reads the file, not its journal.
  std::unique_ptr<qbsfiles::File> other_writer = fs_.Open("u.idx", qbsfiles::OpenKind::kReadWrite);
  ASSERT_NE(other_writer, nullptr);
  ASSERT_TRUE(other_writer->TryLock());
  cb_tree* reader = qbscbopn("u.idx", QBSCB_READ_ONLY, nullptr);
  ASSERT_NE(reader, nullptr);
  int32_t item = 0;
  ASSERT_EQ(qbscbhd(reader, &item), 1);
  EXPECT_EQ(item, 1);
  other_writer.reset();
  cb_tree* upgrade = qbscbopn("u.idx", QBSCB_READ_WRITE, nullptr);
  ASSERT_NE(upgrade, nullptr);
  EXPECT_EQ(qbscbcur(reader, &item), 1);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(qbscbnxt(reader, &item), 1);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(qbscbclo(reader), 1);
  EXPECT_EQ(qbscbclo(upgrade), 1);
}

}  // namespace
