// The buffer pool that all index files of a process share, and block files over it.
// Blocks are read into pool buffers on demand, pinned while the tree code works on them,
// set aside in the file's flush journal when evicted dirty (written in place when the
// file's last flush left no block there), written when flushed or put with write-now,
// and reused in least recently used order; a pool whose buffers are all pinned grows by
// one buffer instead of refusing.
//
// Every operation leaves its reason in the calling thread's pool status (pool_err()).
// Locks: the registry lock validates pools and block files; each pool's lock guards its
// buffer list and the buffer headers, always taken after the registry lock. Readers of
// blocks the pool holds share the pool's lock (PoolReading); every other operation holds
// it alone. The data of a pinned buffer is the caller's to serialise (the tree's file
// lock).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "file_layer.h"
#include "flush_journal.h"

namespace qbsfiles {

// Reasons kept in the pool status.
enum PoolStatus : int32_t {
  kPoolOk = 0,
  kPoolNotRegistered = 1,
  kPoolNoMemory = 2,
  kPoolNoBuffer = 3,
  kPoolFileError = 4,
  kPoolBufferPinned = 6,
  kPoolBlockTooLarge = 7,
  kPoolFileNotRegistered = 8,
};

// Modes of open_blks (the bit 0x2 decides).
inline constexpr int kBlocksReadOnly = 1;
inline constexpr int kBlocksReadWrite = 2;

struct cb_pool;

// A file opened over a pool. The block size comes from the file's first four bytes.
struct Bfile {
  cb_file* fd = nullptr;
  cb_pool* pool = nullptr;
  uint32_t blksize = 0;
  bool read_only = false;
  std::string name;
  // Where a flush and an eviction put blocks before the file gets them; a read-only file
  // has one only when it found a committed journal that no writer replayed yet.
  std::unique_ptr<FlushJournal> journal;
  // The journal passed its bound: the file should be flushed once the tree operation
  // under way has ended (read without the pool lock by the tree code).
  std::atomic<bool> flush_wanted{false};
  // Journals replayed into the file while it was open (an open for writing after a
  // read-only one): blocks a caller kept pinned across one were read again, unchecked.
  std::atomic<uint32_t> replays{0};
  // A block was written in place at once (write-now) since the file was last synced.
  bool unsynced = false;
  // A flush wrote its blocks in place since the file was last synced: the journal keeps
  // them until a sync of the file (a checkpoint) lets it start afresh.
  bool checkpoint_due = false;
  // The blocks the file held when it was last made current (opened or flushed). No node
  // of that state names a block at or past this count, so a dirty one is written in
  // place when evicted, never set aside: a crash before the next flush leaves it unnamed.
  uint32_t durable_blocks = 1;
  // Such a block was written in place since the last sync: the flush syncs the file
  // before its commit names the block.
  bool grown_unsynced = false;
  // One past the highest such block written since the last flush: the file's growth up
  // to it holds changes that flush has yet to make current, and counts against the
  // journal's bound with the journal's own bytes.
  uint32_t grown_end = 0;
  // The bytes at the start of block 0 that hold the file's shape (0: all of it). A flush
  // whose block 0 changes only after them leaves it to the journal, as it does a node.
  uint32_t shape_bytes = 0;
};

// The calling thread's pool status.
int32_t& pool_err();

cb_pool* mk_pool(uint32_t buffer_size, int count, int32_t* status);
// Dirty blocks still in the pool are made current through their files' journals, never
// written in place; those that cannot be are dropped (status 4, -1).
int free_pool(cb_pool* pool);
int expand_pool(cb_pool* pool, int count);
int shrink_pool(cb_pool* pool, int count);
// The pool's buffer size and its current number of buffers (0 for an unknown pool).
uint32_t pool_buffer_size(cb_pool* pool);
int pool_buffer_count(cb_pool* pool);

Bfile* open_blks(const char* name, int mode, cb_pool* pool);
int reopen_blks(const char* name, Bfile* file);
int close_blks(Bfile* file);
// Closes the file without writing anything more: its changed blocks are dropped and its
// journal stays for the next open, as the end of the process would leave them.
void discard_blks(Bfile* file);

// The data of a pinned buffer holding the block, or null. Every get_blk and empty_blk is
// matched by one put_blk (the block changed) or rlse_blk (it did not).
// unchecked, when given, tells whether the block's bytes came from the file and were not
// yet found sound by the caller (set_blk_checked): a damaged block stays unchecked.
uint8_t* get_blk(Bfile* file, uint32_t block, bool* unchecked = nullptr);
void set_blk_checked(Bfile* file, uint8_t* data);
// A pinned, zeroed buffer assigned to the block; nothing is read.
uint8_t* empty_blk(Bfile* file, uint32_t block);
int put_blk(Bfile* file, uint8_t* data, bool write_now);
int rlse_blk(Bfile* file, uint8_t* data);

// A block file its caller holds open for as long as it uses it (the tree code under the
// file's lock, which keeps the file and its pool registered): the calls made through it
// lock the pool without asking the registry first.
struct HeldFile {
  Bfile* file;
};
// With ahead, a block read from the file brings up to that many blocks after it in the
// same read (those neither the pool nor the journal holds), into buffers of their own: a
// scan along leaves that follow each other in the file reads them in one go.
uint8_t* get_blk(HeldFile file, uint32_t block, bool* unchecked = nullptr, uint32_t ahead = 0);
void set_blk_checked(HeldFile file, uint8_t* data);
int put_blk(HeldFile file, uint8_t* data, bool write_now);
int rlse_blk(HeldFile file, uint8_t* data);

// A reader's hold of the pool of a file its caller holds open and does not change (the
// tree code under the file's lock, shared): while it lasts no buffer of the pool is taken
// for another block, read into or written, so the blocks found through it are read
// without a pin. Readers hold the pool together; gets, puts and flushes wait for them.
// Held by a thread once at a time, and never while it asks the pool for anything else.
class PoolReading {
 public:
  explicit PoolReading(HeldFile held);
  ~PoolReading();
  PoolReading(const PoolReading&) = delete;
  PoolReading& operator=(const PoolReading&) = delete;
  // The block's bytes when the pool holds them, found sound (set_blk_checked); else null,
  // and the caller lets go of the hold and gets the block.
  const uint8_t* Find(uint32_t block) const;

 private:
  Bfile* file_;
};
// Makes every dirty block of the file (and every block an eviction set aside) current in
// one step: into the journal, commit and one sync of the journal, then in place: 1, or -1.
// The file itself is synced only once the journal passes its bound (and at the close),
// after which the journal starts afresh. With nothing to make current nothing is written
// or synced (but blocks written in place at once since the last sync are synced); a file
// whose sync failed answers -1 until it is opened again.
int flush_blks(Bfile* file);
// Syncs what was written in place: 1, or -1 (and -1 from then on, as flush_blks).
int sync_blks(Bfile* file);

// The size a file's flush journal (with the blocks written in place past the last flush's
// end) may reach before the file is flushed: the setting
// QBS_CBTJNLMAX when given, else kJournalBoundPoolMultiple times the pool's bytes (at
// least kJournalBoundFloor); never above 2 GiB.
inline constexpr uint64_t kJournalBoundPoolMultiple = 16;
inline constexpr uint64_t kJournalBoundFloor = uint64_t{4} << 20;
inline constexpr uint64_t kJournalBoundCeiling = uint64_t{2} << 30;
uint64_t JournalBound(cb_pool* pool);

// Tests: the routine that allocates buffers (null: the ordinary one), to make a pool run
// out of memory part way.
using BufferAllocator = void* (*)(size_t bytes);
void SetBufferAllocator(BufferAllocator allocator);

}  // namespace qbsfiles
