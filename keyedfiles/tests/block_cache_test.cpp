// The buffer pool and block files over the in-memory file system with faults.
#include "files/block_cache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qfn/bytes.h"
#include "testing/memory_file_system.h"

namespace qbsfiles {
namespace {

constexpr uint32_t kBlock = 64;

class BlockCache : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = InstallFileSystem(&fs_);
    Fill();
  }
  // Eight blocks of 64 bytes; block n is filled with n, and block 0 starts with the size.
  void Fill() {
    std::vector<uint8_t> bytes(8 * kBlock);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / kBlock);
    qfn::StoreLE32(bytes.data(), kBlock);
    fs_.SetContents("b", bytes);
  }
  void TearDown() override {
    SetBufferAllocator(nullptr);
    InstallFileSystem(previous_);
  }

  testing::MemoryFileSystem fs_;
  FileSystem* previous_ = nullptr;
};

TEST_F(BlockCache, BlocksAreCachedPinnedAndWrittenBack) {
  cb_pool* pool = mk_pool(kBlock, 4, nullptr);
  ASSERT_NE(pool, nullptr);
  Bfile* file = open_blks("b", kBlocksReadWrite, pool);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->blksize, kBlock);

  uint8_t* three = get_blk(file, 3);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three[5], 3);
  EXPECT_EQ(get_blk(file, 3), three);  // the cached copy, pinned twice
  EXPECT_EQ(rlse_blk(file, three), 1);
  three[5] = 0x33;
  EXPECT_EQ(put_blk(file, three, false), 1);  // dirty: nothing written yet
  EXPECT_EQ((*fs_.Contents("b"))[3 * kBlock + 5], 3);
  EXPECT_EQ(flush_blks(file), 1);
  EXPECT_EQ((*fs_.Contents("b"))[3 * kBlock + 5], 0x33);

  uint8_t* fresh = empty_blk(file, 9);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh[0], 0);
  fresh[0] = 9;
  EXPECT_EQ(put_blk(file, fresh, true), 1);  // write-now: the file grows at once
  EXPECT_EQ(fs_.Contents("b")->size(), 10 * kBlock);
  EXPECT_EQ(close_blks(file), 1);
  EXPECT_EQ(free_pool(pool), 1);
}

// One row per edge case of the pool.
TEST_F(BlockCache, EdgeCases) {
  {
    SCOPED_TRACE("with every buffer pinned the pool grows by one");
    cb_pool* pool = mk_pool(kBlock, 4, nullptr);
    Bfile* file = open_blks("b", kBlocksReadWrite, pool);
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t*> pinned;
    for (uint32_t b = 1; b <= 5; ++b) pinned.push_back(get_blk(file, b));
    for (uint8_t* data : pinned) ASSERT_NE(data, nullptr);
    EXPECT_EQ(pool_buffer_count(pool), 5);
    for (uint8_t* data : pinned) rlse_blk(file, data);
    EXPECT_EQ(shrink_pool(pool, 2), 2);
    EXPECT_EQ(pool_buffer_count(pool), 3);
    EXPECT_EQ(expand_pool(pool, 3), 3);
    EXPECT_EQ(close_blks(file), 1);
    EXPECT_EQ(free_pool(pool), 1);
  }
  {
    SCOPED_TRACE("a dirty buffer whose write-back fails is passed over");
    cb_pool* pool = mk_pool(kBlock, 2, nullptr);
    Bfile* file = open_blks("b", kBlocksReadWrite, pool);
    for (uint32_t b : {1u, 2u}) {
      uint8_t* data = get_blk(file, b);
      data[0] = static_cast<uint8_t>(0x10 + b);
      put_blk(file, data, false);
    }
    fs_.FailWrite(1);  // setting block 1 aside, the least recently used
    uint8_t* three = get_blk(file, 3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(pool_err(), kPoolFileError);
    EXPECT_EQ(pool_buffer_count(pool), 2);
    // Block 2 was set aside in the journal and its buffer reused; neither change is in
    // the file before the flush, and block 2 reads back changed.
    EXPECT_EQ((*fs_.Contents("b"))[2 * kBlock], 2);
    EXPECT_EQ((*fs_.Contents("b"))[1 * kBlock], 1);
    rlse_blk(file, three);
    uint8_t* two = get_blk(file, 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two[0], 0x12);
    rlse_blk(file, two);
    EXPECT_EQ(flush_blks(file), 1);
    EXPECT_EQ((*fs_.Contents("b"))[1 * kBlock], 0x11);
    EXPECT_EQ((*fs_.Contents("b"))[2 * kBlock], 0x12);
    close_blks(file);
    free_pool(pool);
  }
  {
    SCOPED_TRACE("a block size above the buffer size: status 7");
    cb_pool* pool = mk_pool(kBlock / 2, 4, nullptr);
    EXPECT_EQ(open_blks("b", kBlocksReadOnly, pool), nullptr);
    EXPECT_EQ(pool_err(), kPoolBlockTooLarge);
    EXPECT_EQ(open_blks("missing", kBlocksReadOnly, pool), nullptr);
    EXPECT_EQ(pool_err(), kPoolFileError);
    free_pool(pool);
  }
  {
    SCOPED_TRACE("nothing of a read-only file is written; block 0 goes back quietly");
    cb_pool* pool = mk_pool(kBlock, 4, nullptr);
    Bfile* file = open_blks("b", kBlocksReadOnly, pool);
    ASSERT_NE(file, nullptr);
    int writes = fs_.writes();
    uint8_t* zero = get_blk(file, 0);
    zero[40] = 1;
    EXPECT_EQ(put_blk(file, zero, true), 1);
    uint8_t* one = get_blk(file, 1);
    one[0] = 0x77;
    EXPECT_EQ(put_blk(file, one, false), -1);
    EXPECT_EQ(pool_err(), kPoolFileError);
    EXPECT_EQ(flush_blks(file), 1);
    EXPECT_EQ(close_blks(file), 1);
    EXPECT_EQ(fs_.writes(), writes);
    free_pool(pool);
  }
  {
    SCOPED_TRACE("closing with a pinned buffer: status 6, the file is closed all the same");
    cb_pool* pool = mk_pool(kBlock, 4, nullptr);
    Bfile* file = open_blks("b", kBlocksReadWrite, pool);
    ASSERT_NE(get_blk(file, 2), nullptr);
    EXPECT_EQ(close_blks(file), -1);
    EXPECT_EQ(pool_err(), kPoolBufferPinned);
    EXPECT_EQ(get_blk(file, 2), nullptr);  // no longer registered
    EXPECT_EQ(pool_err(), kPoolFileNotRegistered);
    Bfile* again = open_blks("b", kBlocksReadWrite, pool);  // its lock was released
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(close_blks(again), 1);
    free_pool(pool);
  }
  {
    SCOPED_TRACE("a pool that gets only some of its buffers is not made");
    static int allowed;
    allowed = 2;
    SetBufferAllocator(
        [](size_t bytes) -> void* { return allowed-- > 0 ? std::malloc(bytes) : nullptr; });
    int32_t status = -1;
    EXPECT_EQ(mk_pool(kBlock, 5, &status), nullptr);
    EXPECT_EQ(status, kPoolNoMemory);
    SetBufferAllocator(nullptr);
  }
  {
    SCOPED_TRACE("a freed pool answers status 1");
    cb_pool* pool = mk_pool(kBlock, 4, nullptr);
    Bfile* file = open_blks("b", kBlocksReadWrite, pool);
    EXPECT_EQ(free_pool(pool), 1);
    EXPECT_EQ(get_blk(file, 1), nullptr);
    EXPECT_EQ(pool_err(), kPoolNotRegistered);
    EXPECT_EQ(expand_pool(pool, 1), 0);
    EXPECT_EQ(free_pool(pool), -1);
    EXPECT_EQ(close_blks(file), -1);  // its flush cannot reach a pool; it is closed all the same
    EXPECT_EQ(get_blk(file, 1), nullptr);
    EXPECT_EQ(pool_err(), kPoolFileNotRegistered);
  }
}

TEST_F(BlockCache, AFailedPutIsReportedByThePutAndAgainByTheFlush) {
  cb_pool* pool = mk_pool(kBlock, 4, nullptr);
  Bfile* file = open_blks("b", kBlocksReadWrite, pool);
  ASSERT_NE(file, nullptr);
  uint8_t* data = get_blk(file, 4);
  data[1] = 0x44;
  fs_.StopWritesAfter(0);
  EXPECT_EQ(put_blk(file, data, true), -1);
  EXPECT_EQ(pool_err(), kPoolFileError);
  EXPECT_EQ(flush_blks(file), -1);  // still dirty, tried again, failed again
  fs_.Heal();
  EXPECT_EQ(flush_blks(file), 1);
  EXPECT_EQ((*fs_.Contents("b"))[4 * kBlock + 1], 0x44);

  data = get_blk(file, 4);
  data[1] = 0x45;
  ASSERT_EQ(put_blk(file, data, false), 1);
  fs_.FailSync(1);
  EXPECT_EQ(flush_blks(file), -1);
  EXPECT_EQ(flush_blks(file), -1);  // until the file is opened again
  EXPECT_EQ(close_blks(file), -1);
  free_pool(pool);
}

// A flush with nothing changed since the last one writes and syncs nothing; a block
// written in place since the last sync is synced, once. A file whose sync failed answers
// every later flush with a failure, changed or not.
TEST_F(BlockCache, AFlushWithNothingChangedWritesAndSyncsNothing) {
  cb_pool* pool = mk_pool(kBlock, 4, nullptr);
  Bfile* file = open_blks("b", kBlocksReadWrite, pool);
  ASSERT_NE(file, nullptr);
  uint8_t* data = get_blk(file, 2);
  data[0] = 0x21;
  ASSERT_EQ(put_blk(file, data, false), 1);
  ASSERT_EQ(flush_blks(file), 1);
  const int writes = fs_.writes();
  const int syncs = fs_.syncs();
  EXPECT_EQ(flush_blks(file), 1);
  EXPECT_EQ(fs_.writes(), writes);
  EXPECT_EQ(fs_.syncs(), syncs);
  data = get_blk(file, 3);
  data[0] = 0x31;
  ASSERT_EQ(put_blk(file, data, true), 1);
  EXPECT_EQ(flush_blks(file), 1);
  EXPECT_EQ(fs_.syncs(), syncs + 1);
  EXPECT_EQ(flush_blks(file), 1);
  EXPECT_EQ(fs_.syncs(), syncs + 1);
  data = get_blk(file, 3);
  data[0] = 0x32;
  ASSERT_EQ(put_blk(file, data, true), 1);
  fs_.FailSync(1);
  EXPECT_EQ(flush_blks(file), -1);
  EXPECT_EQ(flush_blks(file), -1);
  EXPECT_EQ(close_blks(file), -1);
  free_pool(pool);
}

// A block past the file's end at its last flush (or open) is named by no node of that
// state: evicted dirty, it is written in place, not set aside. The flush syncs it before
// its commit names it, so a crash after the commit finds it with the journal's blocks.
TEST_F(BlockCache, AnEvictedBlockPastTheLastFlushGoesInPlaceAndIsDurableBeforeTheCommit) {
  cb_pool* pool = mk_pool(kBlock, 2, nullptr);
  Bfile* file = open_blks("b", kBlocksReadWrite, pool);
  ASSERT_NE(file, nullptr);
  uint8_t* grown = empty_blk(file, 8);
  ASSERT_NE(grown, nullptr);
  ASSERT_EQ(put_blk(file, grown, true), 1);  // the file grows to nine blocks, unsynced
  grown = get_blk(file, 8);
  grown[0] = 0x88;
  ASSERT_EQ(put_blk(file, grown, false), 1);
  uint8_t* one = get_blk(file, 1);
  one[0] = 0x11;
  ASSERT_EQ(put_blk(file, one, false), 1);
  for (uint32_t b : {2u, 3u}) {
    uint8_t* data = get_blk(file, b);
    ASSERT_NE(data, nullptr);
    rlse_blk(file, data);
  }
  EXPECT_EQ((*fs_.Contents("b"))[8 * kBlock], 0x88);  // in place
  EXPECT_EQ((*fs_.Contents("b"))[1 * kBlock], 1);     // in the journal
  uint8_t* again = get_blk(file, 8);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[0], 0x88);
  rlse_blk(file, again);

  // The writes in place after the commit fail, then the power goes.
  fs_.StopWritesAfter(0, "b");
  EXPECT_EQ(flush_blks(file), -1);
  fs_.PowerLoss();
  fs_.Heal();
  discard_blks(file);
  Bfile* reopened = open_blks("b", kBlocksReadWrite, pool);
  ASSERT_NE(reopened, nullptr);
  ASSERT_EQ(fs_.Contents("b")->size(), 9 * kBlock);
  EXPECT_EQ((*fs_.Contents("b"))[1 * kBlock], 0x11);
  EXPECT_EQ((*fs_.Contents("b"))[8 * kBlock], 0x88);
  EXPECT_EQ(close_blks(reopened), 1);
  EXPECT_EQ(free_pool(pool), 1);
}

TEST_F(BlockCache, AReopenForWritingKeepsTheCachedBlocks) {
  cb_pool* pool = mk_pool(kBlock, 4, nullptr);
  Bfile* file = open_blks("b", kBlocksReadOnly, pool);
  uint8_t* data = get_blk(file, 5);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(reopen_blks("b", file), 1);
  EXPECT_FALSE(file->read_only);
  data[0] = 0x55;
  EXPECT_EQ(put_blk(file, data, true), 1);  // the pinned buffer follows the new handle
  EXPECT_EQ((*fs_.Contents("b"))[5 * kBlock], 0x55);
  EXPECT_EQ(get_blk(file, 5), data);
  rlse_blk(file, data);
  // A second writer of the file cannot open it.
  Bfile* second = open_blks("b", kBlocksReadWrite, pool);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(close_blks(file), 1);
  free_pool(pool);
}

// A flush syncs its journal; the next flush syncs the file for the blocks the last one
// wrote in place while it syncs its own journal, which keeps both flushes until then. A
// power cut after any flush finds it: the blocks the file lacks are in the journal.
TEST_F(BlockCache, AFlushSyncsOnlyItsJournalWhichKeepsEveryFlushSinceTheFileWasSynced) {
  cb_pool* pool = mk_pool(kBlock, 4, nullptr);
  Bfile* file = open_blks("b", kBlocksReadWrite, pool);
  ASSERT_NE(file, nullptr);
  auto change = [&](uint32_t block, uint8_t value) {
    uint8_t* data = get_blk(file, block);
    ASSERT_NE(data, nullptr);
    data[0] = value;
    ASSERT_EQ(put_blk(file, data, false), 1);
  };
  const int syncs = fs_.syncs();
  for (uint32_t b : {2u, 3u, 4u}) {
    change(b, static_cast<uint8_t>(0x10 * b + 1));
    ASSERT_EQ(flush_blks(file), 1);
    EXPECT_EQ(fs_.syncs(), syncs + static_cast<int>(b) - 1) << "the journal's, for block " << b;
    EXPECT_EQ((*fs_.Contents("b"))[b * kBlock], 0x10 * b + 1);  // in place, not yet on disk
  }

  fs_.PowerLoss();
  discard_blks(file);
  for (uint32_t b : {2u, 3u, 4u}) EXPECT_EQ((*fs_.Contents("b"))[b * kBlock], b) << "block " << b;
  Bfile* reopened = open_blks("b", kBlocksReadWrite, pool);
  ASSERT_NE(reopened, nullptr);
  for (uint32_t b : {2u, 3u, 4u})
    EXPECT_EQ((*fs_.Contents("b"))[b * kBlock], 0x10 * b + 1) << "block " << b;
  EXPECT_EQ(close_blks(reopened), 1);
  EXPECT_FALSE(fs_.Exists("b.jnl"));
  EXPECT_EQ(free_pool(pool), 1);
}

// A process forked after flushes of its parent flushes the file on its own.
TEST_F(BlockCache, AForkedProcessFlushesOnItsOwn) {
  cb_pool* pool = mk_pool(kBlock, 4, nullptr);
  Bfile* file = open_blks("b", kBlocksReadWrite, pool);
  ASSERT_NE(file, nullptr);
  auto change_and_flush = [&](uint32_t block, uint8_t value) {
    uint8_t* data = get_blk(file, block);
    if (data == nullptr) return false;
    data[0] = value;
    return put_blk(file, data, false) == 1 && flush_blks(file) == 1;
  };
  ASSERT_TRUE(change_and_flush(2, 0x21));
  ASSERT_TRUE(change_and_flush(3, 0x31));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(change_and_flush(4, 0x41) && change_and_flush(5, 0x51) ? 0 : 1);
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; waited < 1000 && ended == 0; ++waited) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the forked process's flush did not end within 10 seconds";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(close_blks(file), 1);
  EXPECT_EQ(free_pool(pool), 1);
}

// CRC-32 (the zlib polynomial), computed bit by bit.
uint32_t Crc32(const std::vector<uint8_t>& bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A journal of chained commits written by hand: "QBJH" | salt, then image records "QBJB" |
// block | size | bytes and commit records "QBJE" | records | bytes before (64-bit) |
// CRC-32 of every byte before.
class ChainedJournal {
 public:
  explicit ChainedJournal(uint64_t salt) {
    Put("QBJH");
    Word(static_cast<uint32_t>(salt));
    Word(static_cast<uint32_t>(salt >> 32));
  }
  ChainedJournal& Image(uint32_t block, uint8_t fill) {
    Put("QBJB");
    Word(block);
    Word(kBlock);
    bytes_.insert(bytes_.end(), kBlock, fill);
    ++images_;
    return *this;
  }
  ChainedJournal& Commit(uint32_t crc_flip = 0) {
    const uint64_t before = bytes_.size();
    const uint32_t crc = Crc32(bytes_, bytes_.size()) ^ crc_flip;
    Put("QBJE");
    Word(images_);
    Word(static_cast<uint32_t>(before));
    Word(static_cast<uint32_t>(before >> 32));
    Word(crc);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void Put(const char* magic) { bytes_.insert(bytes_.end(), magic, magic + 4); }
  void Word(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
  uint32_t images_ = 0;
};

TEST_F(BlockCache, AChainedJournalIsReplayedUpToItsLastCommitThatHolds) {
  // An older journal whose start a new one wrote over: its records behind the new
  // generation's end hold a commit that would be good for the old header, never for the new.
  std::vector<uint8_t> old =
      ChainedJournal(7).Image(3, 0x71).Commit().Image(3, 0x72).Image(4, 0x73).Commit().bytes();
  std::vector<uint8_t> over = ChainedJournal(8).Image(3, 0x81).Commit().bytes();
  std::copy(over.begin(), over.end(), old.begin());
  struct Case {
    const char* what;
    std::vector<uint8_t> journal;
    uint8_t three, four;  // the first bytes of blocks 3 and 4 after the open
  };
  const Case cases[] = {
      {"two commits: both",
       ChainedJournal(1).Image(3, 0x31).Commit().Image(4, 0x41).Commit().bytes(), 0x31, 0x41},
      {"the later image of a block wins",
       ChainedJournal(1).Image(3, 0x31).Commit().Image(3, 0x32).Commit().bytes(), 0x32, 4},
      {"images after the last commit: dropped",
       ChainedJournal(1).Image(3, 0x31).Commit().Image(4, 0x41).bytes(), 0x31, 4},
      {"a commit whose check fails ends the chain",
       ChainedJournal(1)
           .Image(3, 0x31)
           .Commit()
           .Image(4, 0x41)
           .Commit(1)
           .Image(3, 0x33)
           .Commit()
           .bytes(),
       0x31, 4},
      {"no commit at all: nothing", ChainedJournal(1).Image(3, 0x31).bytes(), 3, 4},
      {"a new generation over an older journal: only its own records", old, 0x81, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill();
    fs_.SetContents("b.jnl", c.journal);
    cb_pool* pool = mk_pool(kBlock, 4, nullptr);
    Bfile* file = open_blks("b", kBlocksReadWrite, pool);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ((*fs_.Contents("b"))[3 * kBlock], c.three);
    EXPECT_EQ((*fs_.Contents("b"))[4 * kBlock], c.four);
    EXPECT_EQ(close_blks(file), 1);
    EXPECT_FALSE(fs_.Exists("b.jnl"));
    EXPECT_EQ(free_pool(pool), 1);
  }
}

// A read ahead brings the blocks after the one asked for in the same read, as far as
// neither the pool nor the journal holds them; they are the file's bytes of that read.
TEST_F(BlockCache, AReadAheadBringsTheFollowingBlocksTheFileAloneHolds) {
  std::vector<uint8_t> bytes(40 * kBlock);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / kBlock);
  qfn::StoreLE32(bytes.data(), kBlock);
  fs_.SetContents("c", bytes);
  cb_pool* pool = mk_pool(kBlock, 8, nullptr);  // a read ahead takes two buffers at most
  Bfile* file = open_blks("c", kBlocksReadWrite, pool);
  ASSERT_NE(file, nullptr);
  // Block 5 changed, then evicted: set aside in the journal, whose image is the one to read.
  uint8_t* five = get_blk(file, 5);
  ASSERT_NE(five, nullptr);
  five[0] = 0x55;
  ASSERT_EQ(put_blk(file, five, false), 1);
  for (uint32_t b = 20; b < 30; ++b) ASSERT_EQ(rlse_blk(file, get_blk(file, b)), 1);
  ASSERT_TRUE(file->journal->HoldsBlock(5));

  uint8_t* three = get_blk(HeldFile{file}, 3, nullptr, 2);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three[0], 3);
  for (uint32_t b : {4u, 6u}) bytes[b * kBlock] = 0xEE;  // not what the read brought
  fs_.SetContents("c", bytes);
  for (uint32_t b : {4u, 5u, 6u}) {
    uint8_t* data = get_blk(file, b);
    ASSERT_NE(data, nullptr);
    // 4 came with 3; the journal's 5 ended the run, so 6 is read afresh.
    EXPECT_EQ(data[0], b == 4 ? 4 : b == 5 ? 0x55 : 0xEE) << "block " << b;
    rlse_blk(file, data);
  }
  rlse_blk(file, three);
  EXPECT_EQ(close_blks(file), 1);
  EXPECT_EQ(free_pool(pool), 1);
}

// A journal written by hand, as a writer that died in a flush leaves it: image records
// "QBJB" | block | size | bytes, then "QBJC" | records | bytes before | CRC-32 of them.
std::vector<uint8_t> HandJournal(uint8_t fill, bool commit, uint32_t crc_flip = 0) {
  std::vector<uint8_t> bytes = {'Q', 'B', 'J', 'B', 3, 0, 0, 0, kBlock, 0, 0, 0};
  bytes.insert(bytes.end(), kBlock, fill);
  if (!commit) return bytes;
  // CRC-32 (the zlib polynomial) of the 76 bytes above, computed bit by bit.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc ^ crc_flip;
  const uint8_t tail[16] = {'Q',
                            'B',
                            'J',
                            'C',
                            1,
                            0,
                            0,
                            0,
                            76,
                            0,
                            0,
                            0,
                            static_cast<uint8_t>(crc),
                            static_cast<uint8_t>(crc >> 8),
                            static_cast<uint8_t>(crc >> 16),
                            static_cast<uint8_t>(crc >> 24)};
  bytes.insert(bytes.end(), tail, tail + 16);
  return bytes;
}

TEST_F(BlockCache, AJournalLeftByADeadWriterIsReplayedOnlyWhenCommitted) {
  struct Case {
    const char* what;
    std::vector<uint8_t> journal;
    int mode;
    uint8_t read;          // block 3's first byte as the open reads it
    uint8_t in_file;       // and as the file holds it after the open
    bool upgrade = false;  // reopened for writing after the read
  };
  const Case cases[] = {
      {"committed, opened for writing: replayed", HandJournal(0x77, true), kBlocksReadWrite, 0x77,
       0x77},
      {"no commit record: dropped", HandJournal(0x77, false), kBlocksReadWrite, 3, 3},
      {"a commit whose check fails: dropped", HandJournal(0x77, true, 1), kBlocksReadWrite, 3, 3},
      {"committed, opened read-only: read through, the file untouched", HandJournal(0x77, true),
       kBlocksReadOnly, 0x77, 3},
      {"committed, read-only and then reopened for writing: replayed at the reopen",
       HandJournal(0x77, true), kBlocksReadOnly, 0x77, 0x77, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill();
    fs_.SetContents("b.jnl", c.journal);
    cb_pool* pool = mk_pool(kBlock, 4, nullptr);
    Bfile* file = open_blks("b", c.mode, pool);
    ASSERT_NE(file, nullptr);
    uint8_t* three = get_blk(file, 3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three[0], c.read);
    rlse_blk(file, three);
    if (c.upgrade) {
      ASSERT_EQ(reopen_blks("b", file), 1);
      three = get_blk(file, 3);
      ASSERT_NE(three, nullptr);
      EXPECT_EQ(three[0], 0x77);
      rlse_blk(file, three);
    }
    EXPECT_EQ((*fs_.Contents("b"))[3 * kBlock], c.in_file);
    EXPECT_EQ(close_blks(file), 1);
    // Replayed or dropped, the journal of a writer is gone at its close.
    EXPECT_EQ(fs_.Exists("b.jnl"), c.mode == kBlocksReadOnly && !c.upgrade);
    EXPECT_EQ(free_pool(pool), 1);
  }
}

}  // namespace
}  // namespace qbsfiles
