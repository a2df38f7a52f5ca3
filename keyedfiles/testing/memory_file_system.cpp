/*
 * Keeps files in memory and simulates write faults, sync faults and power loss. Names map to
 * shared nodes, each with its current bytes and the bytes that would survive; Sync copies the
 * first to the second, and SyncDirectoryOf does the same for the names. Writes and syncs ask
 * TakeFault whether a planned fault strikes. PowerLoss rolls the nodes back to what survived and
 * raises the generation, which makes files opened earlier fail. One lock, held by the file system,
 * guards all of it.
 */
#include "testing/memory_file_system.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

namespace qbsfiles::testing {

struct MemoryFileSystem::Node {
  // What reads see now, synced or not.
  std::vector<uint8_t> data;
  // What PowerLoss brings back; under partial write-back it is also the base the recorded changes
  // are replayed on.
  std::vector<uint8_t> durable;
  // The address of the MemoryFile holding the lock, compared but not dereferenced.
  const void* lock_holder = nullptr;
  // With partial write-back: the writes and truncations since the last sync, in order.
  struct Change {
    uint64_t offset = 0;  // a write's offset, or a truncation's length
    std::vector<uint8_t> bytes;
    bool truncation = false;
  };
  std::vector<Change> since_sync;
};

namespace {

// What a power loss leaves of a file under partial write-back: each page a change since
// the last sync touched takes one of the states the changes left it in (the synced one
// included), and the file one of the lengths it had since.
std::vector<uint8_t> PartlyWrittenBack(const MemoryFileSystem::Node& node, size_t page_size,
                                       std::mt19937& random) {
  if (node.since_sync.empty()) return node.durable;
  std::vector<uint8_t> now = node.durable;
  // The synced length is a candidate too, so the loss may undo every change of length.
  std::vector<size_t> lengths{now.size()};
  std::map<size_t, std::vector<std::vector<uint8_t>>> states;  // page -> its states
  auto page_of = [&](size_t page) {
    const size_t start = page * page_size;
    // A page beyond the end has an empty state and the last page may be a short one, so states
    // differ in size.
    if (start >= now.size()) return std::vector<uint8_t>();
    return std::vector<uint8_t>(
        now.begin() + static_cast<std::ptrdiff_t>(start),
        now.begin() + static_cast<std::ptrdiff_t>(std::min(now.size(), start + page_size)));
  };
  // Called before and after a change. The state before is stored only for a page not yet seen,
  // which records its synced content; the state after is added for every change.
  auto touch = [&](size_t first, size_t end, bool before) {
    for (size_t page = first / page_size; page * page_size < end; ++page) {
      auto& list = states[page];
      if (before && list.empty()) list.push_back(page_of(page));
      if (!before) list.push_back(page_of(page));
    }
  };
  for (const MemoryFileSystem::Node::Change& change : node.since_sync) {
    size_t first = 0, end = 0;
    if (change.truncation) {
      // A truncation affects the bytes between the old and new lengths. With 4096-byte pages,
      // cutting 10000 bytes to 5000 touches pages 1 and 2: page 1 gains a state of 904 bytes and
      // page 2 an empty one.
      first = std::min<size_t>(change.offset, now.size());
      end = std::max<size_t>(change.offset, now.size());
    } else {
      first = change.offset;
      end = change.offset + change.bytes.size();
    }
    if (end == first) end = first + 1;
    touch(first, end, true);
    if (change.truncation) {
      now.resize(change.offset, 0);
    } else {
      if (now.size() < end) now.resize(end, 0);
      std::copy(change.bytes.begin(), change.bytes.end(),
                now.begin() + static_cast<std::ptrdiff_t>(change.offset));
    }
    touch(first, end, false);
    lengths.push_back(now.size());
  }
  // Pages no change touched are as synced (and as now); the others as one of their states.
  std::vector<uint8_t> left(lengths[random() % lengths.size()], 0);
  // Rounded up: 9000 bytes in pages of 4096 make 3 pages.
  const size_t pages = (std::max(left.size(), now.size()) + page_size - 1) / page_size;
  for (size_t page = 0; page < pages; ++page) {
    auto found = states.find(page);
    // Each page is chosen independently, so a later write can survive while an earlier one to
    // another page is lost.
    const std::vector<uint8_t> bytes =
        found == states.end() ? page_of(page) : found->second[random() % found->second.size()];
    const size_t start = page * page_size;
    // Bytes beyond the chosen length are dropped, and places the chosen state does not cover stay
    // zero.
    for (size_t i = 0; i < bytes.size() && start + i < left.size(); ++i) left[start + i] = bytes[i];
  }
  return left;
}

}  // namespace

class MemoryFile : public File {
 public:
  MemoryFile(MemoryFileSystem* fs, std::shared_ptr<MemoryFileSystem::Node> node, std::string name,
             bool writable, int generation, int descriptor)
      : fs_(fs),
        node_(std::move(node)),
        name_(std::move(name)),
        writable_(writable),
        generation_(generation),
        descriptor_(descriptor) {}
  // The node can outlive this object, so a lock left behind would name an address no longer in
  // use.
  ~MemoryFile() override { Unlock(); }

  int64_t ReadAt(uint64_t offset, void* data, size_t size) override {
    std::lock_guard<std::mutex> hold(fs_->lock_);
    if (Dead()) return -1;
    if (offset >= node_->data.size()) return 0;
    // A read across the end is shortened: 100 bytes asked for at offset 950 of a 1000-byte file
    // return 50.
    size_t n = std::min<size_t>(size, node_->data.size() - offset);
    std::memcpy(data, node_->data.data() + offset, n);
    return static_cast<int64_t>(n);
  }

  int64_t WriteAt(uint64_t offset, const void* data, size_t size) override {
    std::lock_guard<std::mutex> hold(fs_->lock_);
    if (Dead() || !writable_) {
      errno = Dead() ? EIO : EBADF;
      return -1;
    }
    std::optional<MemoryFileSystem::Fault> fault = fs_->TakeFault(false, name_);
    size_t keep = size;
    if (fault) {
      // Any fault but a torn write rejects the whole write before a byte is stored.
      if (fault->kind != MemoryFileSystem::Fault::kTearWrite) {
        errno = EIO;
        return -1;
      }
      keep = std::min(size, fault->keep);
    }
    // A write past the end fills the gap with zeros.
    if (node_->data.size() < offset + keep) node_->data.resize(offset + keep, 0);
    std::memcpy(node_->data.data() + offset, data, keep);
    if (fs_->page_size_ != 0) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      // Only the bytes really stored are recorded, so a replay sees a torn write as torn.
      node_->since_sync.push_back({offset, std::vector<uint8_t>(bytes, bytes + keep), false});
    }
    ++fs_->writes_;
    // A torn write reports failure although its first part is in the file. Tearing a 512-byte
    // write at 100 stores 100 bytes and then gives EIO; with a keep of 512 or more the write
    // succeeds.
    if (keep < size) {
      errno = EIO;
      return -1;
    }
    return static_cast<int64_t>(size);
  }

  int64_t Size() override {
    std::lock_guard<std::mutex> hold(fs_->lock_);
    if (Dead()) return -1;
    return static_cast<int64_t>(node_->data.size());
  }

  bool Truncate(uint64_t size) override {
    std::lock_guard<std::mutex> hold(fs_->lock_);
    // Truncation does not ask TakeFault, so it neither counts down a fault nor is hit by one; it
    // fails only once the power is already gone.
    if (Dead() || !writable_ || fs_->power_gone_) return false;
    node_->data.resize(size, 0);
    if (fs_->page_size_ != 0) node_->since_sync.push_back({size, {}, true});
    return true;
  }

  bool Sync() override {
    std::lock_guard<std::mutex> hold(fs_->lock_);
    if (Dead()) {
      errno = EIO;
      return false;
    }
    // Checked before the copy, so a failed sync leaves the surviving bytes as they were.
    if (fs_->TakeFault(true, name_)) {
      errno = EIO;
      return false;
    }
    node_->durable = node_->data;
    node_->since_sync.clear();
    ++fs_->syncs_;
    return true;
  }

  bool TryLock() override {
    std::lock_guard<std::mutex> hold(fs_->lock_);
    // The same object may lock again and succeeds, but nothing is counted: one Unlock frees it.
    if (node_->lock_holder != nullptr && node_->lock_holder != this) {
      errno = EWOULDBLOCK;
      return false;
    }
    node_->lock_holder = this;
    return true;
  }

  void Unlock() override {
    std::lock_guard<std::mutex> hold(fs_->lock_);
    // Only the holder can free the lock, so closing another file on the same node leaves it in
    // place.
    if (node_->lock_holder == this) node_->lock_holder = nullptr;
  }

  int Descriptor() const override { return descriptor_; }

 private:
  // PowerLoss raises the file system's generation, so files opened before it no longer match.
  bool Dead() const { return generation_ != fs_->generation_; }

  MemoryFileSystem* fs_;
  std::shared_ptr<MemoryFileSystem::Node> node_;
  std::string name_;
  bool writable_;
  int generation_;
  int descriptor_;
};

MemoryFileSystem::MemoryFileSystem() = default;
MemoryFileSystem::~MemoryFileSystem() = default;

std::unique_ptr<File> MemoryFileSystem::Open(const std::string& name, OpenKind kind) {
  std::lock_guard<std::mutex> hold(lock_);
  // Without power no new name can be made, but an existing one still opens.
  if (power_gone_ && kind == OpenKind::kCreate && names_.count(name) == 0) {
    errno = EIO;
    return nullptr;
  }
  auto found = names_.find(name);
  if (found == names_.end()) {
    if (kind != OpenKind::kCreate) {
      errno = ENOENT;
      return nullptr;
    }
    found = names_.emplace(name, std::make_shared<Node>()).first;
    // The name becomes durable at once, yet the content survives only after a Sync: a power loss
    // before that leaves an empty file.
    if (!names_need_sync_) durable_names_[name] = found->second;
  }
  return std::make_unique<MemoryFile>(this, found->second, name, kind != OpenKind::kReadOnly,
                                      generation_, next_descriptor_++);
}

bool MemoryFileSystem::Remove(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  if (power_gone_) {
    errno = EIO;
    return false;
  }
  // Only the name goes; files already open share the node and keep working on it. When names need
  // a directory sync, a power loss before it brings the name back.
  if (names_.erase(name) == 0) {
    errno = ENOENT;
    return false;
  }
  if (!names_need_sync_) durable_names_.erase(name);
  return true;
}

bool MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> hold(lock_);
  if (power_gone_) {
    errno = EIO;
    return false;
  }
  auto found = names_.find(from);
  if (found == names_.end()) {
    errno = ENOENT;
    return false;
  }
  // Unlike Replace, an existing target is refused and stays untouched.
  if (names_.count(to) != 0) {
    errno = EEXIST;
    return false;
  }
  names_[to] = found->second;
  names_.erase(from);
  if (!names_need_sync_) durable_names_ = names_;
  return true;
}

bool MemoryFileSystem::Replace(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> hold(lock_);
  if (power_gone_) {
    errno = EIO;
    return false;
  }
  auto found = names_.find(from);
  if (found == names_.end()) {
    errno = ENOENT;
    return false;
  }
  // The target's old node is dropped from the names, though files open on it still share it.
  names_[to] = found->second;
  names_.erase(from);
  if (!names_need_sync_) durable_names_ = names_;
  return true;
}

bool MemoryFileSystem::Exists(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  return names_.count(name) != 0;
}

bool MemoryFileSystem::SyncDirectoryOf(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  if (power_gone_) {
    errno = EIO;
    return false;
  }
  // Makes all names durable at once, whichever name was passed.
  durable_names_ = names_;
  return true;
}

void MemoryFileSystem::FailWrite(int nth, const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.push_back({Fault::kFailWrite, nth, 0, name});
}

void MemoryFileSystem::StopWritesAfter(int count, const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  // One more than the count, as the fault strikes when the countdown stands at 1. For a count of 2
  // it starts at 3, two writes bring it to 1, and the third and later ones fail.
  faults_.push_back({Fault::kStopWrites, count + 1, 0, name});
}

void MemoryFileSystem::TearWrite(int nth, size_t keep, const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.push_back({Fault::kTearWrite, nth, keep, name});
}

void MemoryFileSystem::PowerGoesAfterWrites(int count) {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.push_back({Fault::kPowerGone, count + 1, 0, ""});
}

void MemoryFileSystem::FailSync(int nth, const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.push_back({Fault::kFailSync, nth, 0, name});
}

// Cancels planned faults and restores power without touching data; files opened before it stay
// usable because the generation is unchanged.
void MemoryFileSystem::Heal() {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.clear();
  power_gone_ = false;
}

// Counts down the planned faults that match this write or sync and returns the first to strike.
// The caller must hold lock_.
std::optional<MemoryFileSystem::Fault> MemoryFileSystem::TakeFault(bool sync,
                                                                   const std::string& name) {
  std::optional<Fault> hit;
  for (auto it = faults_.begin(); it != faults_.end();) {
    if (it->kind == Fault::kPowerGone) {
      // Counted down by writes; once gone, writes and syncs fail alike.
      if (!sync && it->countdown > 1) {
        --it->countdown;
      } else if (it->countdown <= 1 && !hit) {
        // The entry stays in the list, so every later write and sync is hit until Heal or
        // PowerLoss. After PowerGoesAfterWrites(1), one write passes and even the sync right after
        // it fails.
        it->countdown = 0;
        power_gone_ = true;
        hit = *it;
      }
      ++it;
      continue;
    }
    bool is_sync = it->kind == Fault::kFailSync;
    // An empty name matches every file.
    if (is_sync != sync || (!it->name.empty() && it->name != name)) {
      ++it;
      continue;
    }
    if (it->kind == Fault::kStopWrites) {
      if (it->countdown > 1) {
        --it->countdown;
      } else if (!hit) {
        hit = *it;
      }
      ++it;
      continue;
    }
    // These faults strike once: a countdown of 2 lets one matching call pass, hits the second and
    // is erased. If another fault has already struck the same call, this one is used up without
    // effect.
    if (--it->countdown == 0) {
      if (!hit) hit = *it;
      it = faults_.erase(it);
      continue;
    }
    ++it;
  }
  return hit;
}

void MemoryFileSystem::PowerLoss() {
  std::lock_guard<std::mutex> hold(lock_);
  ++generation_;
  // Names go back first, so that the loop also restores files whose removal was not yet durable.
  if (names_need_sync_) names_ = durable_names_;
  for (auto& [name, node] : names_) {
    // What is left becomes the new synced state, so a second power loss without further changes
    // yields the same bytes.
    if (page_size_ != 0) node->durable = PartlyWrittenBack(*node, page_size_, loss_random_);
    node->since_sync.clear();
    node->data = node->durable;
    node->lock_holder = nullptr;
  }
  faults_.clear();
  power_gone_ = false;
}

void MemoryFileSystem::SetPartialWriteBack(uint32_t seed, size_t page_size) {
  std::lock_guard<std::mutex> hold(lock_);
  // A page size of 0 turns the recording off, and PowerLoss then falls back to the last synced
  // bytes.
  page_size_ = page_size;
  loss_random_.seed(seed);
}

uint32_t MemoryFileSystem::BootTag() {
  std::lock_guard<std::mutex> hold(lock_);
  // Changes with each power loss and stays the same between them, starting one above the
  // generation.
  return static_cast<uint32_t>(generation_) + 1;
}

void MemoryFileSystem::SetNamesNeedDirectorySync(bool needed) {
  std::lock_guard<std::mutex> hold(lock_);
  names_need_sync_ = needed;
  // The names present now count as durable, whichever way the setting changes.
  durable_names_ = names_;
}

std::optional<std::vector<uint8_t>> MemoryFileSystem::Contents(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = names_.find(name);
  if (found == names_.end()) return std::nullopt;
  return found->second->data;
}

void MemoryFileSystem::SetContents(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  // An existing node is reused, so files open on it see the new bytes. Content and name both count
  // as synced, and no fault or write count is involved.
  std::shared_ptr<Node>& node = names_[name];
  if (node == nullptr) node = std::make_shared<Node>();
  node->data = bytes;
  node->durable = bytes;
  node->since_sync.clear();
  durable_names_[name] = node;
}

bool MemoryFileSystem::FlipByte(const std::string& name, size_t offset, uint8_t mask) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = names_.find(name);
  if (found == names_.end() || offset >= found->second->data.size()) return false;
  found->second->data[offset] ^= mask;
  // Flipped in the synced copy too, so the damage outlasts a power loss; the same mask applied
  // again undoes it.
  if (offset < found->second->durable.size()) found->second->durable[offset] ^= mask;
  return true;
}

int MemoryFileSystem::writes() const {
  std::lock_guard<std::mutex> hold(lock_);
  // Includes torn writes that stored only a part, but not writes rejected outright.
  return writes_;
}

int MemoryFileSystem::syncs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return syncs_;
}

}  // namespace qbsfiles::testing
