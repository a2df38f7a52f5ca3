#include "flush_journal.h"

#include <zlib.h>

#include <cstring>

#include "qfn/bytes.h"
#include "trace.h"

namespace qbsfiles {

namespace {

constexpr uint8_t kImageMagic[4] = {'Q', 'B', 'J', 'B'};
constexpr uint8_t kCommitMagic[4] = {'Q', 'B', 'J', 'D'};
constexpr uint8_t kShortCommitMagic[4] = {'Q', 'B', 'J', 'C'};

uint32_t Crc(uint32_t crc, const void* data, size_t size) {
  return static_cast<uint32_t>(
      crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

bool ReadFully(const JournalReader& read, uint64_t offset, void* data, size_t size) {
  return read(offset, data, size) == static_cast<int64_t>(size);
}

}  // namespace

JournalScan ScanJournal(const JournalReader& read, uint64_t length, uint32_t max_block_size) {
  JournalScan scan;
  std::vector<uint8_t> image;
  uint32_t crc = Crc(0, nullptr, 0);
  uint64_t at = 0;
  while (at + kJournalRecordHeader <= length) {
    uint8_t header[kJournalCommitSize];
    if (!ReadFully(read, at, header, kJournalRecordHeader)) break;
    if (std::memcmp(header, kCommitMagic, 4) == 0) {
      if (at + kJournalCommitSize > length || !ReadFully(read, at, header, kJournalCommitSize)) {
        break;
      }
      scan.committed = qfn::LoadLE32(header + 4) == scan.images.size() &&
                       qfn::LoadLE64(header + 8) == at && qfn::LoadLE32(header + 16) == crc;
      break;
    }
    if (std::memcmp(header, kShortCommitMagic, 4) == 0) {
      if (at + kJournalShortCommitSize > length ||
          !ReadFully(read, at, header, kJournalShortCommitSize)) {
        break;
      }
      scan.committed = qfn::LoadLE32(header + 4) == scan.images.size() &&
                       qfn::LoadLE32(header + 8) == at && qfn::LoadLE32(header + 12) == crc;
      break;
    }
    if (std::memcmp(header, kImageMagic, 4) != 0) break;
    const uint32_t block = qfn::LoadLE32(header + 4);
    const uint32_t size = qfn::LoadLE32(header + 8);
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
  if (!scan.committed) scan.images.clear();
  return scan;
}

FlushJournal::FlushJournal(std::string file_name, uint32_t block_size)
    : name_(NameFor(file_name)), block_size_(block_size), crc_(Crc(0, nullptr, 0)) {}

bool FlushJournal::Open() {
  if (file_ != nullptr) return true;
  FileSystem& fs = CurrentFileSystem();
  bool made = !fs.Exists(name_);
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
  return true;
}

bool FlushJournal::Write(const void* data, size_t size) {
  // A failed write leaves the end where it was: the next record is written over it.
  if (file_->WriteAt(end_, data, size) != static_cast<int64_t>(size)) {
    KF_ERROR("Error writing %s", name_.c_str());
    return false;
  }
  end_ += size;
  return true;
}

bool FlushJournal::SetAside(uint32_t block, const uint8_t* image) {
  if (failed_ || committed_ || !Open()) return false;
  // Header and image go out in one write.
  record_.resize(kJournalRecordHeader + block_size_);
  uint8_t* header = record_.data();
  std::memcpy(header, kImageMagic, 4);
  qfn::StoreLE32(header + 4, block);
  qfn::StoreLE32(header + 8, block_size_);
  std::memcpy(header + kJournalRecordHeader, image, block_size_);
  const uint64_t start = end_;
  if (!Write(record_.data(), record_.size())) return false;
  crc_ = Crc(crc_, record_.data(), record_.size());
  ++records_;
  set_aside_[block] = start + kJournalRecordHeader;
  return true;
}

bool FlushJournal::ReadBack(uint32_t block, uint8_t* image) {
  auto found = set_aside_.find(block);
  if (found == set_aside_.end() || file_ == nullptr) return false;
  return file_->ReadAt(found->second, image, block_size_) == static_cast<int64_t>(block_size_);
}

bool FlushJournal::Commit() {
  if (failed_ || committed_ || !Open()) return false;
  uint8_t commit[kJournalCommitSize];
  std::memcpy(commit, kCommitMagic, 4);
  qfn::StoreLE32(commit + 4, records_);
  qfn::StoreLE64(commit + 8, end_);
  qfn::StoreLE32(commit + 16, crc_);
  if (!Write(commit, sizeof commit)) return false;
  // Records set aside after a commit would follow it, where no scan looks: none is taken
  // until the journal is cleared.
  committed_ = true;
  if (!file_->Sync()) {
    KF_ERROR("Sync of %s failed", name_.c_str());
    failed_ = true;
    return false;
  }
  return true;
}

bool FlushJournal::WriteInPlace(const std::function<bool(uint32_t, const uint8_t*)>& write,
                                const std::unordered_map<uint32_t, const uint8_t*>& held) {
  std::vector<uint8_t> image(block_size_);
  for (const auto& [block, offset] : set_aside_) {
    auto in_memory = held.find(block);
    const uint8_t* latest = in_memory != held.end() ? in_memory->second : image.data();
    if ((in_memory == held.end() &&
         file_->ReadAt(offset, image.data(), block_size_) != static_cast<int64_t>(block_size_)) ||
        !write(block, latest)) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

void FlushJournal::Clear() {
  set_aside_.clear();
  committed_ = false;
  end_ = 0;
  records_ = 0;
  crc_ = Crc(0, nullptr, 0);
  // The bytes stay: the next flush writes over them from the start, and a scan never
  // takes them for its commit, whose check covers every byte before it. A journal the file
  // already holds is all they could ever make a scan find.
}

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
  if (failed_ || !set_aside_.empty()) return;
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
