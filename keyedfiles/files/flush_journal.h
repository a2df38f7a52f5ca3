// The journal that makes a flush of a block file all or nothing. Nodes change in place,
// so a writer that dies part way through writing them would leave a file of old and new
// blocks that may still look sound. Every block the flush will write in place is first
// set aside in "<file>.jnl" beside the file; a commit record and a sync make the set
// current; only then are the blocks written in place and synced, and the journal starts
// afresh.
// A block evicted dirty from the pool between two flushes is set aside the same way
// (never written in place), and read back from the journal until the flush.
//
// An open for writing replays a committed journal and discards one without its commit;
// so the file is found as of the last whole flush or the new one, never a mix.
//
// Layout (our own; numbers little-endian, 32-bit but for the 64-bit byte count):
//
//   image record:   "QBJB" | block | size | size bytes of the block
//   commit record:  "QBJD" | records | bytes before the commit (64-bit) | CRC-32 of those bytes
//
// Only the first commit record counts, and only when it names every byte before it: what
// is left of an earlier flush's journal behind a later one's records fails that check.
// Journals written before the byte count had 64 bits end in "QBJC" | records | bytes
// before the commit (32-bit) | CRC-32; they are read as before.
//
// A journal grows with every eviction between two flushes; once it passes the bound of
// its file (JournalBound in block_cache.h) the file is flushed at the end of the tree
// operation that made it grow, which starts the journal afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "file_layer.h"
#include "file_system.h"

namespace qbsfiles {

inline constexpr size_t kJournalRecordHeader = 12;
inline constexpr size_t kJournalCommitSize = 20;
inline constexpr size_t kJournalShortCommitSize = 16;  // the 32-bit commit record

// What a scan of a journal's bytes found.
struct JournalScan {
  bool committed = false;
  uint32_t block_size = 0;
  // The image records before the commit, in the order written: block and image offset.
  std::vector<std::pair<uint32_t, uint64_t>> images;
};

// Reads size bytes at offset into data: the bytes read, fewer at the end, or -1.
using JournalReader = std::function<int64_t(uint64_t offset, void* data, size_t size)>;

// Scans a journal of length bytes. Records of another size than the first, of a size
// above max_block_size, or naming a block beyond the file layer's offsets end the scan
// without a commit.
JournalScan ScanJournal(const JournalReader& read, uint64_t length, uint32_t max_block_size);

// The journal of one block file open for writing.
class FlushJournal {
 public:
  static std::string NameFor(const std::string& file_name) { return file_name + ".jnl"; }

  FlushJournal(std::string file_name, uint32_t block_size);
  FlushJournal(const FlushJournal&) = delete;
  FlushJournal& operator=(const FlushJournal&) = delete;

  // Whether blocks are set aside that the file does not hold yet.
  bool pending() const { return !set_aside_.empty(); }
  // The bytes written since the journal last started afresh.
  uint64_t size() const { return end_; }
  // A journal whose write or sync failed is not trusted again until the file is opened
  // again (the kernel may have dropped what it could not write).
  bool failed() const { return failed_; }

  // Appends the block's image (nothing is synced).
  bool SetAside(uint32_t block, const uint8_t* image);
  bool HoldsBlock(uint32_t block) const { return set_aside_.count(block) != 0; }
  uint32_t block_size() const { return block_size_; }
  // The latest image set aside for the block; false when none was or it cannot be read.
  bool ReadBack(uint32_t block, uint8_t* image);
  // Writes the commit record and syncs the journal; nothing more is set aside until it is
  // cleared, so a flush whose writes in place fail leaves the rest to the next open.
  bool Commit();
  // Calls write(block, image) for every block set aside, with its latest image: false at
  // the first that cannot be read back or written. held names the blocks whose latest
  // image the caller still has in memory; those are not read back.
  bool WriteInPlace(const std::function<bool(uint32_t, const uint8_t*)>& write,
                    const std::unordered_map<uint32_t, const uint8_t*>& held = {});
  // Starts the journal afresh once the file holds what it set aside.
  void Clear();
  // Takes the images of a committed journal found at a read-only open, so that reads see
  // the flush it describes without writing the file.
  void Adopt(std::unique_ptr<File> file, const JournalScan& scan);
  // Empties and removes the journal at the file's close.
  void Remove();

 private:
  bool Open();
  bool Write(const void* data, size_t size);

  std::string name_;
  uint32_t block_size_;
  std::unique_ptr<File> file_;
  std::vector<uint8_t> record_;  // an image record as written: header, then the image
  uint64_t end_ = 0;
  uint32_t records_ = 0;
  uint32_t crc_ = 0;
  std::unordered_map<uint32_t, uint64_t> set_aside_;  // block -> offset of its latest image
  bool committed_ = false;
  bool failed_ = false;
};

// At an open for writing, with the file's writer lock held: a committed journal beside
// the file is written into it and synced, and any journal is then emptied. 1 when the
// file was changed, 0 when not, -1 when a committed journal could not be replayed.
int RecoverJournal(cb_file* handle, uint32_t max_block_size);

// A file made afresh or destroyed has no journal: one a crash left beside an earlier
// file of the name is removed, so that it is never replayed into another file. False when
// it is there and cannot be removed.
bool DropJournal(const std::string& file_name);

// At a read-only open without a writer: the images of a committed journal beside the
// file, or null when there is none.
std::unique_ptr<FlushJournal> AdoptCommittedJournal(const std::string& file_name,
                                                    uint32_t max_block_size);

}  // namespace qbsfiles
