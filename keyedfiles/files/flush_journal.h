// The journal that makes a flush of a block file all or nothing. Nodes change in place,
// so a writer that dies part way through writing them would leave a file of old and new
// blocks that may still look sound. Every block a flush will write in place is first set
// aside in "<file>.jnl" beside the file; a commit record and one sync of the journal make
// the set current; only then are the blocks written in place, and the file is not synced
// for it: the journal keeps every flush since the file was last synced, so a crash after
// any of them finds it there. Once the journal passes its bound the file is synced and the
// journal starts afresh (a checkpoint); so is it at the file's close, before it goes.
// A block evicted dirty from the pool between two flushes is set aside the same way
// (never written in place), and read back from the journal until the flush.
//
// An open for writing replays a committed journal and discards what follows its last
// commit; so the file is found as of the last whole flush, never a mix.
//
// Layout (our own; numbers little-endian, 32-bit but for the salt and the byte counts):
//
//   header record:  "QBJH" | salt (64-bit)
//   image record:   "QBJB" | block | size | size bytes of the block
//   commit record:  "QBJE" | records | bytes before the commit (64-bit) | CRC-32 of those bytes
//
// A journal starts afresh by writing a header with a new salt over the start of the old
// one, and syncing it before anything follows; a commit counts only when it names every
// byte before it (the header included): so nothing left behind the new records by an
// earlier generation is ever taken for part of it. Every commit up to the first that does
// not hold counts, and so do the images before it.
// A journal written before the header existed holds images and one commit record,
// "QBJD" | records | bytes before the commit (64-bit) | CRC-32, or the earlier
// "QBJC" | records | bytes before the commit (32-bit) | CRC-32; only its first commit
// counts. Such journals are read as before.
//
// A journal grows with every eviction and every flush; once it (with the file's growth
// written in place since the last flush) passes the bound of its file (JournalBound in
// block_cache.h) the file is flushed at the end of the tree operation that made it grow,
// and checkpointed. The journal's file is lengthened with zeros ahead of its records, up
// to the bound, so that the sync of a flush carries no change of its length.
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

inline constexpr size_t kJournalRecordHeader = 12;  // an image record's header, and the header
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
  // Whether flushes were committed since the journal last started afresh: the file was
  // not synced for them, so the journal must stay until it is.
  bool holds_flushes() const { return commits_ > 0; }
  // The bytes written since the journal last started afresh.
  uint64_t size() const { return end_; }
  // A journal whose write or sync failed is not trusted again until the file is opened
  // again (the kernel may have dropped what it could not write).
  bool failed() const { return failed_; }
  // How long the journal's file may be made ahead of its records (the file's bound).
  void set_length_limit(uint64_t bytes) { length_limit_ = bytes; }

  // Appends the block's image (nothing is synced).
  bool SetAside(uint32_t block, const uint8_t* image);
  bool HoldsBlock(uint32_t block) const { return set_aside_.count(block) != 0; }
  uint32_t block_size() const { return block_size_; }
  // The latest image set aside for the block; false when none was or it cannot be read.
  bool ReadBack(uint32_t block, uint8_t* image);
  // A flush: appends the images and a commit record naming them with every block set
  // aside before, in one write, and syncs the journal.
  bool Commit(const std::vector<std::pair<uint32_t, const uint8_t*>>& images);
  // Calls write(block, image) for every block set aside, with its latest image: false at
  // the first that cannot be read back or written. held names the blocks whose latest
  // image the caller still has in memory; those are not read back. Afterwards the file
  // holds them (unsynced), and reads go to the file again.
  bool WriteInPlace(const std::function<bool(uint32_t, const uint8_t*)>& write,
                    const std::unordered_map<uint32_t, const uint8_t*>& held = {});
  // The file was synced after its last flush: the journal's flushes are in it, and it may
  // go at the close.
  void FileHoldsAll();
  // Starts the journal afresh once the file is synced with everything it holds: a header
  // with a new salt over the old one, synced before any record follows it.
  bool Restart();
  // Takes the images of a committed journal found at a read-only open, so that reads see
  // the flush it describes without writing the file.
  void Adopt(std::unique_ptr<File> file, const JournalScan& scan);
  // Empties and removes the journal at the file's close.
  void Remove();

 private:
  // One write of records in the making (record_): where it goes, and the journal's check
  // and record count once it is written.
  struct Batch {
    uint64_t start = 0;
    uint32_t crc = 0;
    uint32_t records = 0;
    std::vector<std::pair<uint32_t, uint64_t>> placed;  // block, offset of its image
  };

  bool Open();
  void StartGeneration();
  // A generation's first write carries its header.
  Batch StartBatch();
  void AddImage(Batch& batch, uint32_t block, const uint8_t* image);
  void AddCommit(Batch& batch);
  // A failed write changes nothing the journal knows: the next one is written over it.
  bool WriteBatch(Batch& batch);
  // Makes the journal's file at least that long, with zeros.
  bool Lengthen(uint64_t length);
  void PutHeader(uint8_t* at) const;

  std::string name_;
  uint32_t block_size_;
  std::unique_ptr<File> file_;
  std::vector<uint8_t> record_;  // the bytes of one write: records, and a header or a commit
  uint64_t end_ = 0;
  uint64_t length_ = 0;  // of the journal's file
  uint64_t length_limit_ = 0;
  uint64_t salt_ = 0;
  uint32_t records_ = 0;
  uint32_t commits_ = 0;
  uint32_t crc_ = 0;
  std::unordered_map<uint32_t, uint64_t> set_aside_;  // block -> offset of its latest image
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
