/*
 * Block images are kept in a journal file so that a set of changed blocks becomes current in one
 * step. SetAside and Commit build a batch of records in memory and write it at the journal's end;
 * a commit record and one sync make all the images before it count. WriteInPlace then copies them
 * to the block file, and once the caller has synced that file, FileHoldsAll or Restart lets the
 * journal go. After a crash RecoverJournal replays the committed part, while AdoptCommittedJournal
 * lets a reader look blocks up in it. A running checksum ties the records together, and failed_
 * stops further batches.
 */
#include "flush_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "qfn/bytes.h"
#include "trace.h"

namespace qbsfiles {

namespace {

// The first four bytes tell a record's kind. A chained commit is accepted only in a journal that
// starts with a header, the other two commits only in one without.
constexpr uint8_t kHeaderMagic[4] = {'Q', 'B', 'J', 'H'};
constexpr uint8_t kImageMagic[4] = {'Q', 'B', 'J', 'B'};
constexpr uint8_t kChainedCommitMagic[4] = {'Q', 'B', 'J', 'E'};
constexpr uint8_t kCommitMagic[4] = {'Q', 'B', 'J', 'D'};
constexpr uint8_t kShortCommitMagic[4] = {'Q', 'B', 'J', 'C'};

// The journal's file is lengthened by at least this much at a time.
constexpr uint64_t kLengthStep = uint64_t{256} << 10;
// A flush of many blocks goes out in writes of about this size.
constexpr size_t kWriteBytes = size_t{1} << 20;

uint32_t Crc(uint32_t crc, const void* data, size_t size) {
  return static_cast<uint32_t>(
      crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

bool ReadFully(const JournalReader& read, uint64_t offset, void* data, size_t size) {
  return read(offset, data, size) == static_cast<int64_t>(size);
}

// The commit record of a journal written before the header existed: only the first
// counts, and the scan ends there.
bool SingleCommitHolds(const JournalReader& read, uint64_t at, uint64_t length, uint8_t* header,
                       size_t images, uint32_t crc) {
  // header arrives with just the record header filled and is read again at full commit length, so
  // its buffer must hold kJournalCommitSize bytes. The commit must name the number of images
  // before it, its own offset and the checksum so far.
  if (std::memcmp(header, kCommitMagic, 4) == 0) {
    return at + kJournalCommitSize <= length && ReadFully(read, at, header, kJournalCommitSize) &&
           qfn::LoadLE32(header + 4) == images && qfn::LoadLE64(header + 8) == at &&
           qfn::LoadLE32(header + 16) == crc;
  }
  return at + kJournalShortCommitSize <= length &&
         ReadFully(read, at, header, kJournalShortCommitSize) &&
         qfn::LoadLE32(header + 4) == images && qfn::LoadLE32(header + 8) == at &&
         qfn::LoadLE32(header + 12) == crc;
}

}  // namespace

// Walks the records from the start and takes the first one that does not fit as the end, so a torn
// tail is no error. The result lists block numbers with the offsets of their bytes, in journal
// order; a block journalled twice appears twice, the later image last.
JournalScan ScanJournal(const JournalReader& read, uint64_t length, uint32_t max_block_size) {
  JournalScan scan;
  std::vector<uint8_t> image;
  uint32_t crc = Crc(0, nullptr, 0);
  uint64_t at = 0;
  uint8_t header[kJournalCommitSize];
  // A journal that starts with a header holds a chain of commits; one without holds one.
  const bool chained = length >= kJournalRecordHeader &&
                       ReadFully(read, 0, header, kJournalRecordHeader) &&
                       std::memcmp(header, kHeaderMagic, 4) == 0;
  size_t committed_images = 0;
  if (chained) {
    crc = Crc(crc, header, kJournalRecordHeader);
    at = kJournalRecordHeader;
  }
  while (at + kJournalRecordHeader <= length) {
    if (!ReadFully(read, at, header, kJournalRecordHeader)) break;
    if (chained && std::memcmp(header, kChainedCommitMagic, 4) == 0) {
      // The checksum covers everything before the commit, earlier commits included, and the count
      // is cumulative: after a commit of 3 images, one that follows 2 more must say 5.
      if (at + kJournalCommitSize > length || !ReadFully(read, at, header, kJournalCommitSize) ||
          qfn::LoadLE32(header + 4) != scan.images.size() || qfn::LoadLE64(header + 8) != at ||
          qfn::LoadLE32(header + 16) != crc) {
        break;
      }
      scan.committed = true;
      committed_images = scan.images.size();
      crc = Crc(crc, header, kJournalCommitSize);
      at += kJournalCommitSize;
      continue;
    }
    if (!chained && (std::memcmp(header, kCommitMagic, 4) == 0 ||
                     std::memcmp(header, kShortCommitMagic, 4) == 0)) {
      scan.committed = SingleCommitHolds(read, at, length, header, scan.images.size(), crc);
      committed_images = scan.committed ? scan.images.size() : 0;
      break;
    }
    // The zeros that Lengthen writes ahead carry no known tag, so the scan of an intact journal
    // normally ends here.
    if (std::memcmp(header, kImageMagic, 4) != 0) break;
    const uint32_t block = qfn::LoadLE32(header + 4);
    const uint32_t size = qfn::LoadLE32(header + 8);
    // The first image settles the block size for the whole journal, and the bound keeps a garbage
    // size from reaching the resize below.
    if (size == 0 || size > max_block_size || (scan.block_size != 0 && size != scan.block_size))
      break;
    if (static_cast<uint64_t>(block) * size > kMaxFileOffset) break;
    if (at + kJournalRecordHeader + size > length) break;
    image.resize(size);
    if (!ReadFully(read, at + kJournalRecordHeader, image.data(), size)) break;
    scan.block_size = size;
    crc = Crc(crc, header, kJournalRecordHeader);
    crc = Crc(crc, image.data(), size);
    scan.images.emplace_back(block, at + kJournalRecordHeader);
    at += kJournalRecordHeader + size;
  }
  // What follows the last commit that holds was never written in place.
  scan.images.resize(committed_images);
  return scan;
}

FlushJournal::FlushJournal(std::string file_name, uint32_t block_size)
    : name_(NameFor(file_name)), block_size_(block_size), crc_(Crc(0, nullptr, 0)) {}

// Called by each SetAside and Commit, but it opens the file just once. The truncation drops what
// an earlier journal held, so any replay must come before the first batch.
bool FlushJournal::Open() {
  if (file_ != nullptr) return true;
  FileSystem& fs = CurrentFileSystem();
  bool made = !fs.Exists(name_);
  // kCreate gives a write-only file, closed again at once; the journal is reopened for both
  // directions because ReadBack and WriteInPlace read from it.
  if (made && fs.Open(name_, OpenKind::kCreate) == nullptr) {
    KF_ERROR("Error creating %s", name_.c_str());
    return false;
  }
  file_ = fs.Open(name_, OpenKind::kReadWrite);
  // A journal the flush relies on must still be there after a power cut.
  if (file_ == nullptr || !file_->Truncate(0) || (made && !fs.SyncDirectoryOf(name_))) {
    KF_ERROR("Error opening %s", name_.c_str());
    file_.reset();
    return false;
  }
  length_ = 0;
  // A salt of its own, so that no journal an earlier writer of the name left is ever
  // taken for this one's.
  std::random_device random;
  salt_ = static_cast<uint64_t>(random()) << 32 | random();
  StartGeneration();
  return true;
}

void FlushJournal::StartGeneration() {
  end_ = 0;
  records_ = 0;
  commits_ = 0;
  crc_ = Crc(0, nullptr, 0);
  record_.clear();
}

void FlushJournal::PutHeader(uint8_t* at) const {
  std::memcpy(at, kHeaderMagic, 4);
  qfn::StoreLE64(at + 4, salt_);
}

bool FlushJournal::Lengthen(uint64_t length) {
  if (length <= length_) return true;
  // Rounds up to a multiple of 256 KiB, so 300000 gives 524288. length_limit_ can cut the rounding
  // back, but never below what the batch needs.
  uint64_t target = (length + kLengthStep - 1) / kLengthStep * kLengthStep;
  target = std::min(target, std::max(length, length_limit_));
  static const std::vector<uint8_t> zeros(size_t{64} << 10);
  // The zeros start at length, since WriteBatch fills everything before it right afterwards. Later
  // records that fall within length_ leave the file's size unchanged, so their sync has no new
  // length to record.
  for (uint64_t at = std::max(length_, length); at < target;) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(zeros.size(), target - at));
    if (file_->WriteAt(at, zeros.data(), size) != static_cast<int64_t>(size)) {
      KF_ERROR("Error writing %s", name_.c_str());
      return false;
    }
    at += size;
  }
  length_ = std::max(length_, target);
  return true;
}

// A batch works on copies of the end, checksum and record count, and WriteBatch stores them back
// only after a full write. After a failed write the next batch therefore starts at the same
// offset, over the torn bytes.
FlushJournal::Batch FlushJournal::StartBatch() {
  record_.clear();
  Batch batch;
  batch.start = end_;
  batch.crc = crc_;
  batch.records = records_;
  if (end_ == 0) {
    record_.resize(kJournalRecordHeader);
    PutHeader(record_.data());
    batch.crc = Crc(batch.crc, record_.data(), kJournalRecordHeader);
  }
  return batch;
}

void FlushJournal::AddImage(Batch& batch, uint32_t block, const uint8_t* image) {
  const size_t at = record_.size();
  record_.resize(at + kJournalRecordHeader + block_size_);
  uint8_t* header = record_.data() + at;
  std::memcpy(header, kImageMagic, 4);
  qfn::StoreLE32(header + 4, block);
  qfn::StoreLE32(header + 8, block_size_);
  std::memcpy(header + kJournalRecordHeader, image, block_size_);
  batch.crc = Crc(batch.crc, header, kJournalRecordHeader + block_size_);
  ++batch.records;
  batch.placed.emplace_back(block, batch.start + at + kJournalRecordHeader);
}

void FlushJournal::AddCommit(Batch& batch) {
  const size_t at = record_.size();
  record_.resize(at + kJournalCommitSize);
  uint8_t* commit = record_.data() + at;
  std::memcpy(commit, kChainedCommitMagic, 4);
  // Counts the images since the generation began, so the commit also makes current those that
  // SetAside wrote earlier.
  qfn::StoreLE32(commit + 4, batch.records);
  qfn::StoreLE64(commit + 8, batch.start + at);
  qfn::StoreLE32(commit + 16, batch.crc);
  batch.crc = Crc(batch.crc, commit, kJournalCommitSize);
}

bool FlushJournal::WriteBatch(Batch& batch) {
  const uint64_t end = batch.start + record_.size();
  if (!Lengthen(end)) return false;
  if (file_->WriteAt(batch.start, record_.data(), record_.size()) !=
      static_cast<int64_t>(record_.size())) {
    KF_ERROR("Error writing %s", name_.c_str());
    return false;
  }
  end_ = end;
  length_ = std::max(length_, end);
  crc_ = batch.crc;
  records_ = batch.records;
  for (const auto& [block, offset] : batch.placed) set_aside_[block] = offset;
  return true;
}

// The image is neither committed nor synced here: after a crash it is dropped unless a later
// commit covers it.
bool FlushJournal::SetAside(uint32_t block, const uint8_t* image) {
  if (failed_ || !Open()) return false;
  Batch batch = StartBatch();
  AddImage(batch, block, image);
  return WriteBatch(batch);
}

bool FlushJournal::ReadBack(uint32_t block, uint8_t* image) {
  auto found = set_aside_.find(block);
  if (found == set_aside_.end() || file_ == nullptr) return false;
  return file_->ReadAt(found->second, image, block_size_) == static_cast<int64_t>(block_size_);
}

bool FlushJournal::Commit(const std::vector<std::pair<uint32_t, const uint8_t*>>& images) {
  if (failed_ || !Open()) return false;
  Batch batch = StartBatch();
  for (const auto& [block, image] : images) {
    // Batches may go out before the commit record, because a scan discards images that no commit
    // follows. The test comes before the image is added, so a write can pass 1 MiB by one image
    // and the commit.
    if (record_.size() >= kWriteBytes) {
      if (!WriteBatch(batch)) return false;
      batch = StartBatch();
    }
    AddImage(batch, block, image);
  }
  AddCommit(batch);
  if (!WriteBatch(batch)) return false;
  // This one sync also covers the images set aside before. If it fails, what reached the disk is
  // unknown, so no further batch is accepted.
  if (!file_->Sync()) {
    KF_ERROR("Sync of %s failed", name_.c_str());
    failed_ = true;
    return false;
  }
  ++commits_;
  return true;
}

// Must follow a successful Commit, or uncommitted blocks would reach the file. held gives the
// blocks whose latest bytes are in memory; the others are read back from the journal.
bool FlushJournal::WriteInPlace(const std::function<bool(uint32_t, const uint8_t*)>& write,
                                const std::unordered_map<uint32_t, const uint8_t*>& held) {
  std::vector<uint8_t> image(block_size_);
  for (const auto& [block, offset] : set_aside_) {
    auto in_memory = held.find(block);
    const uint8_t* latest = in_memory != held.end() ? in_memory->second : image.data();
    if ((in_memory == held.end() &&
         file_->ReadAt(offset, image.data(), block_size_) != static_cast<int64_t>(block_size_)) ||
        !write(block, latest)) {
      // Some blocks may already be in the file. set_aside_ stays whole, and failed_ makes Remove
      // leave the journal for a replay.
      failed_ = true;
      return false;
    }
  }
  set_aside_.clear();
  return true;
}

// To be called once the file is synced. With commits_ at 0 Remove may delete the journal; blocks
// still set aside prevent that.
void FlushJournal::FileHoldsAll() {
  if (set_aside_.empty()) commits_ = 0;
}

bool FlushJournal::Restart() {
  if (failed_) return false;
  if (file_ == nullptr || end_ <= kJournalRecordHeader || !set_aside_.empty()) return true;
  // The new salt changes the header and so the checksum of what follows: old records still lying
  // behind it end in a commit that no longer matches.
  ++salt_;
  uint8_t header[kJournalRecordHeader];
  PutHeader(header);
  // The new header is on disk before any record follows it: a power cut then finds the
  // old journal whole (which the synced file already holds) or the new one, never some of
  // the old records behind the old header, which would take blocks back.
  if (file_->WriteAt(0, header, sizeof header) != static_cast<int64_t>(sizeof header) ||
      !file_->Sync()) {
    KF_ERROR("Error restarting %s", name_.c_str());
    failed_ = true;
    return false;
  }
  StartGeneration();
  // The header is already written, so the end is set past it and StartBatch adds no second one.
  end_ = kJournalRecordHeader;
  crc_ = Crc(crc_, header, sizeof header);
  return true;
}

// failed_ makes SetAside, Commit and Restart refuse and Remove keep the file, while ReadBack goes
// on working.
void FlushJournal::Adopt(std::unique_ptr<File> file, const JournalScan& scan) {
  file_ = std::move(file);
  block_size_ = scan.block_size;
  for (const auto& [block, offset] : scan.images) set_aside_[block] = offset;
  // Nothing is ever written through an adopted journal.
  failed_ = true;
}

void FlushJournal::Remove() {
  file_.reset();
  // A journal holding what the file may lack stays for the next open.
  if (failed_ || !set_aside_.empty() || commits_ > 0) return;
  FileSystem& fs = CurrentFileSystem();
  if (fs.Exists(name_)) fs.Remove(name_);
}

namespace {

JournalScan ScanFile(File& file, uint32_t max_block_size) {
  int64_t length = file.Size();
  if (length <= 0) return {};
  return ScanJournal(
      [&file](uint64_t offset, void* data, size_t size) { return file.ReadAt(offset, data, size); },
      static_cast<uint64_t>(length), max_block_size);
}

}  // namespace

// Gives 0 when nothing was replayed, 1 after a replay and -1 on failure. The journal is emptied
// only after the images are written and the file is synced, so an interruption in between means
// the same whole blocks are simply written again.
int RecoverJournal(cb_file* handle, uint32_t max_block_size) {
  FileSystem& fs = CurrentFileSystem();
  const std::string name = FlushJournal::NameFor(handle->name);
  if (!fs.Exists(name)) return 0;
  std::unique_ptr<File> journal = fs.Open(name, OpenKind::kReadWrite);
  if (journal == nullptr) {
    KF_ERROR("Error opening %s", name.c_str());
    return -1;
  }
  JournalScan scan = ScanFile(*journal, max_block_size);
  int result = 0;
  if (scan.committed && !scan.images.empty()) {
    std::vector<uint8_t> image(scan.block_size);
    for (const auto& [block, offset] : scan.images) {
      if (journal->ReadAt(offset, image.data(), image.size()) !=
              static_cast<int64_t>(image.size()) ||
          write_blk(handle, block, scan.block_size, image.data()) != 1) {
        KF_ERROR("Error replaying %s", name.c_str());
        return -1;
      }
    }
    if (sync(handle) != 1) return -1;
    KF_TRACE(kLevelDetail, "%s replayed: %d blocks", name.c_str(),
             static_cast<int>(scan.images.size()));
    result = 1;
  }
  // What was not committed was never written in place: it is dropped.
  journal->Truncate(0);
  return result;
}

bool DropJournal(const std::string& file_name) {
  FileSystem& fs = CurrentFileSystem();
  const std::string name = FlushJournal::NameFor(file_name);
  return !fs.Exists(name) || fs.Remove(name);
}

// Serves an open that may not write: the journal is neither replayed nor emptied. Null stands for
// no journal, one that cannot be opened or one with nothing committed.
std::unique_ptr<FlushJournal> AdoptCommittedJournal(const std::string& file_name,
                                                    uint32_t max_block_size) {
  FileSystem& fs = CurrentFileSystem();
  const std::string name = FlushJournal::NameFor(file_name);
  if (!fs.Exists(name)) return nullptr;
  std::unique_ptr<File> journal = fs.Open(name, OpenKind::kReadOnly);
  if (journal == nullptr) return nullptr;
  JournalScan scan = ScanFile(*journal, max_block_size);
  if (!scan.committed || scan.images.empty()) return nullptr;
  auto adopted = std::make_unique<FlushJournal>(file_name, scan.block_size);
  adopted->Adopt(std::move(journal), scan);
  return adopted;
}

}  // namespace qbsfiles
