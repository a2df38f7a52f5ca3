#include "block_cache.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qfn/settings.h"
#include "shared_lock.h"
#include "trace.h"

namespace qbsfiles {

namespace {

constexpr qfn::IntSetting kJournalLimit{
    "QBS_CBTJNLMAX", 0, 0, static_cast<int64_t>(kJournalBoundCeiling),
    "bytes an index file's flush journal may reach before the file is flushed (0: 16 times the "
    "pool, at least 4 MiB)"};

}  // namespace

// One buffer: this header and, right behind it in the same allocation, the data area of
// the pool's buffer size. Callers see only the data; the header is found from it.
struct cb_buf {
  cb_buf* next = nullptr;
  cb_buf* prev = nullptr;
  int pins = 0;
  cb_file* owner = nullptr;  // none: a free buffer
  Bfile* file = nullptr;     // the block file of the owner
  int64_t block = -1;
  uint32_t blksize = 0;
  bool dirty = false;
  bool checked = false;  // the block's bytes were found sound by the tree code
  // Read through a PoolReading since it was last passed over for reuse: the reuse walk
  // moves it to the most recently used end once instead of taking it.
  std::atomic<bool> referenced{false};

  uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + sizeof(cb_buf); }
  static cb_buf* Of(uint8_t* data) { return reinterpret_cast<cb_buf*>(data - sizeof(cb_buf)); }
};
static_assert(sizeof(cb_buf) % 8 == 0, "the data area behind a buffer header stays 8-byte aligned");

namespace {

struct BlockKey {
  cb_file* owner;
  int64_t block;
  bool operator==(const BlockKey& other) const {
    return owner == other.owner && block == other.block;
  }
};
struct BlockKeyHash {
  size_t operator()(const BlockKey& key) const {
    return std::hash<const void*>()(key.owner) ^
           std::hash<int64_t>()(key.block * 0x9E3779B97F4A7C15);
  }
};

}  // namespace

struct cb_pool {
  SharedLock lock;  // readers (PoolReading) share it; every other operation holds it alone
  // The buffer list in use order: head.next is the least recently used buffer, head.prev
  // the most recently used one.
  cb_buf head;
  uint32_t buffer_size = 0;
  int count = 0;
  // Owned buffers by (owner, block), so that a look-up need not walk the list.
  std::unordered_map<BlockKey, cb_buf*, BlockKeyHash> owned;
  // The bytes of a read of several blocks, before they go to their buffers.
  std::vector<uint8_t> scratch;
};

namespace {

struct Registry {
  std::mutex lock;
  std::unordered_set<cb_pool*> pools;
  std::unordered_set<Bfile*> files;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::atomic<BufferAllocator> buffer_allocator{nullptr};

// Every pool operation sets it: found without a call for the thread's block of its module.
thread_local constinit int32_t thread_pool_status [[gnu::tls_model("initial-exec")]] = 0;

void Unlink(cb_buf* buf) {
  buf->prev->next = buf->next;
  buf->next->prev = buf->prev;
}

void PushLeastRecent(cb_pool* pool, cb_buf* buf) {
  buf->next = pool->head.next;
  buf->prev = &pool->head;
  pool->head.next->prev = buf;
  pool->head.next = buf;
}

void MoveMostRecent(cb_pool* pool, cb_buf* buf) {
  Unlink(buf);
  buf->prev = pool->head.prev;
  buf->next = &pool->head;
  pool->head.prev->next = buf;
  pool->head.prev = buf;
}

void Forget(cb_pool* pool, cb_buf* buf) {
  if (buf->owner != nullptr) {
    auto found = pool->owned.find(BlockKey{buf->owner, buf->block});
    if (found != pool->owned.end() && found->second == buf) pool->owned.erase(found);
  }
  buf->owner = nullptr;
  buf->file = nullptr;
  buf->block = -1;
}

void Assign(cb_pool* pool, cb_buf* buf, Bfile* file, uint32_t block) {
  Forget(pool, buf);
  cb_file* owner = file->fd;
  const uint32_t blksize = file->blksize;
  buf->owner = owner;
  buf->file = file;
  buf->block = block;
  buf->blksize = blksize;
  buf->dirty = false;
  buf->checked = false;
  pool->owned[BlockKey{owner, block}] = buf;
}

// Adds up to count buffers at the least recently used end; the number added.
int AddPoolBuffers(cb_pool* pool, int count) {
  const size_t bytes = sizeof(cb_buf) + pool->buffer_size;
  int added = 0;
  for (; added < count; ++added) {
    BufferAllocator allocate = buffer_allocator.load(std::memory_order_acquire);
    void* memory = allocate != nullptr ? allocate(bytes) : std::malloc(bytes);
    if (memory == nullptr) {
      KF_ERROR("Unable to allocate %d bytes for buffer %d", static_cast<int>(bytes), added);
      pool_err() = kPoolNoMemory;
      break;
    }
    cb_buf* buf = new (memory) cb_buf;
    std::memset(buf->data(), 0, pool->buffer_size);
    PushLeastRecent(pool, buf);
    ++pool->count;
  }
  return added;
}

void FreeBuffer(cb_pool* pool, cb_buf* buf) {
  Forget(pool, buf);
  Unlink(buf);
  --pool->count;
  buf->~cb_buf();
  std::free(buf);
}

uint64_t BoundOf(const cb_pool* pool) {
  static const int64_t setting = qfn::ReadSetting(kJournalLimit);
  if (setting > 0) return static_cast<uint64_t>(setting);
  const uint64_t pool_bytes = uint64_t{pool->buffer_size} * static_cast<uint64_t>(pool->count);
  return std::min(std::max(pool_bytes * kJournalBoundPoolMultiple, kJournalBoundFloor),
                  kJournalBoundCeiling);
}

// What the file's next flush makes current: its journal and the file's growth written in
// place.
uint64_t UnflushedBytes(const Bfile& file) {
  const uint64_t grown = file.grown_end > file.durable_blocks
                             ? uint64_t{file.grown_end - file.durable_blocks} * file.blksize
                             : 0;
  return file.journal->size() + grown;
}

// Puts a dirty block into its file's journal; a journal past its bound asks for a flush.
bool SetAside(cb_pool* pool, cb_buf* buf) {
  FlushJournal* journal = buf->file != nullptr ? buf->file->journal.get() : nullptr;
  if (journal == nullptr || buf->blksize != buf->file->blksize) return false;
  journal->set_length_limit(BoundOf(pool));
  if (!journal->SetAside(static_cast<uint32_t>(buf->block), buf->data())) return false;
  if (UnflushedBytes(*buf->file) > BoundOf(pool)) buf->file->flush_wanted.store(true);
  return true;
}

// The blocks the file holds now, at least block 0: the count a flush or an open leaves.
uint32_t BlocksHeld(Bfile* file) {
  const int64_t bytes = file_size(file->fd);
  if (bytes < 0 || file->blksize == 0) return file->durable_blocks;
  return std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(bytes) / file->blksize));
}

// Writes an evicted dirty block where it goes: in place when no node the last flush left
// names it (and the journal holds no image a read would take instead), else into the
// journal.
bool WriteBack(cb_pool* pool, cb_buf* buf) {
  Bfile* file = buf->file;
  if (file != nullptr && !file->read_only && buf->blksize == file->blksize &&
      buf->block >= file->durable_blocks && file->journal != nullptr &&
      !file->journal->HoldsBlock(static_cast<uint32_t>(buf->block))) {
    if (write_blk(buf->owner, static_cast<uint32_t>(buf->block), file->blksize, buf->data()) != 1)
      return false;
    file->unsynced = true;
    file->grown_unsynced = true;
    file->grown_end = std::max(file->grown_end, static_cast<uint32_t>(buf->block) + 1);
    if (UnflushedBytes(*file) > BoundOf(pool)) file->flush_wanted.store(true);
    return true;
  }
  return SetAside(pool, buf);
}

// What a sync of the file leaves: whatever was written in place is on disk.
void Synced(Bfile* file) {
  file->unsynced = false;
  file->grown_unsynced = false;
  file->checkpoint_due = false;
  if (file->journal != nullptr) file->journal->FileHoldsAll();
}

bool SyncFile(Bfile* file) {
  if (sync(file->fd) != 1) return false;
  Synced(file);
  return true;
}

// Whether the flush's block 0 (dirty in the pool, or set aside) holds another shape than
// the file holds now; true when that cannot be told.
bool ShapeChanges(Bfile* file, const std::unordered_map<uint32_t, const uint8_t*>& held) {
  if (file->shape_bytes == 0 || file->shape_bytes > file->blksize) return true;
  std::vector<uint8_t> image;
  const uint8_t* next = nullptr;
  auto found = held.find(0);
  if (found != held.end()) {
    next = found->second;
  } else {
    image.resize(file->blksize);
    if (!file->journal->ReadBack(0, image.data())) return true;
    next = image.data();
  }
  std::vector<uint8_t> now(file->shape_bytes);
  return read_at(file->fd, 0, now.data(), file->shape_bytes) !=
             static_cast<int>(file->shape_bytes) ||
         std::memcmp(now.data(), next, file->shape_bytes) != 0;
}

// flush_blks with the pool lock held.
int FlushLocked(cb_pool* pool, Bfile* file) {
  if (file->read_only) return 1;
  FlushJournal& journal = *file->journal;
  std::vector<cb_buf*> dirty;
  for (cb_buf* buf = pool->head.next; buf != &pool->head; buf = buf->next) {
    if (buf->owner == file->fd && buf->dirty) dirty.push_back(buf);
  }
  auto fail = [] {
    pool_err() = kPoolFileError;
    return -1;
  };
  if (dirty.empty() && !journal.pending()) {
    // Nothing to make current: nothing is written, and only what was written in place at
    // once since the last sync is synced. A file whose journal or sync failed stays failed.
    if (journal.failed() || (file->unsynced && !SyncFile(file)) || file->fd->sync_failed)
      return fail();
    return 1;
  }
  // The file changes only once the journal holds every block of the flush: a writer that
  // dies before the commit leaves the file as the last flush made it, one that dies after
  // leaves a journal the next open replays.
  std::vector<std::pair<uint32_t, const uint8_t*>> images;
  std::unordered_map<uint32_t, const uint8_t*> held;
  for (cb_buf* buf : dirty) {
    if (buf->blksize != file->blksize) return fail();
    images.emplace_back(static_cast<uint32_t>(buf->block), buf->data());
    held[static_cast<uint32_t>(buf->block)] = buf->data();
  }
  // Blocks written in place past the last flush's end are on disk before a commit names
  // them. The last flushes' blocks, written in place, need no sync here: the journal keeps
  // every flush since the file was last synced, until a checkpoint.
  if (file->grown_unsynced && !SyncFile(file)) return fail();
  // A flush that changes block 0 changes the tree's shape (its root, its blocks, its
  // leaves at the ends): the file on disk is made to hold it at once, so that block 0 there
  // never lags behind the nodes the journal gives it. One that changes only nodes, or only
  // what block 0 holds after the shape, leaves them to the journal until the next
  // checkpoint.
  const bool shape_changed =
      (held.count(0) != 0 || journal.HoldsBlock(0)) && ShapeChanges(file, held);
  journal.set_length_limit(BoundOf(pool));
  const bool committed = journal.Commit(images);
  if (!committed || !journal.WriteInPlace(
                        [file](uint32_t block, const uint8_t* image) {
                          return write_blk(file->fd, block, file->blksize, image) == 1;
                        },
                        held)) {
    return fail();
  }
  // The blocks written at once since the last sync are blocks the file grew by, whose
  // images this commit holds, or block 0 with an open mark synced when it was set.
  file->unsynced = false;
  file->checkpoint_due = true;
  for (cb_buf* buf : dirty) buf->dirty = false;
  if (shape_changed && !SyncFile(file)) return fail();
  file->durable_blocks = BlocksHeld(file);
  file->flush_wanted.store(false);
  // A journal past its bound starts afresh once the file holds what it keeps.
  if (journal.size() > BoundOf(pool) && (!SyncFile(file) || !journal.Restart())) return fail();
  return 1;
}

// The first unpinned buffer from the least recently used end that is clean or could be
// written back; with grow, the pool grows by one buffer when there is none. The chosen
// buffer is free (no owner); null (status 3) when there is none.
cb_buf* ChooseBuffer(cb_pool* pool, bool grow) {
  cb_buf* chosen = nullptr;
  for (cb_buf *buf = pool->head.next, *next = nullptr; buf != &pool->head && chosen == nullptr;
       buf = next) {
    next = buf->next;
    if (buf->pins > 0) continue;
    // Reads without a pin do not move their buffers: one read since the walk last came
    // by counts as a use now. The walk meets it again at the other end.
    if (buf->referenced.load(std::memory_order_relaxed)) {
      buf->referenced.store(false, std::memory_order_relaxed);
      MoveMostRecent(pool, buf);
      continue;
    }
    if (buf->dirty) {
      // Never in place where the last flush left a node: the file would hold a changed
      // node before the flush that makes the change current.
      if (!WriteBack(pool, buf)) {
        pool_err() = kPoolFileError;
        continue;
      }
      buf->dirty = false;
    }
    chosen = buf;
  }
  if (chosen == nullptr && grow) {
    if (AddPoolBuffers(pool, 1) == 1) {
      KF_TRACE(kLevelDetail, "Buffer pool expanded to %d buffers", pool->count);
      for (cb_buf* buf = pool->head.next; buf != &pool->head; buf = buf->next) {
        if (buf->pins == 0 && !buf->dirty) {
          chosen = buf;
          break;
        }
      }
      if (chosen == nullptr) KF_ERROR("Error expanding the buffer pool");
    } else {
      KF_ERROR("Unable to expand buffer pool");
    }
  }
  if (chosen == nullptr) {
    pool_err() = kPoolNoBuffer;
    return nullptr;
  }
  Forget(pool, chosen);
  return chosen;
}

// Checks under the registry lock that the block file is registered (status 8) and its
// pool too (status 1), and locks the pool before the registry lock goes.
std::unique_lock<SharedLock> LockFilePool(Bfile* file) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  if (registry.files.count(file) == 0) {
    pool_err() = kPoolFileNotRegistered;
    return {};
  }
  if (registry.pools.count(file->pool) == 0) {
    pool_err() = kPoolNotRegistered;
    return {};
  }
  return std::unique_lock<SharedLock>(file->pool->lock);
}

std::unique_lock<SharedLock> LockPool(cb_pool* pool) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  if (registry.pools.count(pool) == 0) {
    pool_err() = kPoolNotRegistered;
    return {};
  }
  return std::unique_lock<SharedLock>(pool->lock);
}

void DeletePool(cb_pool* pool) {
  while (pool->head.next != &pool->head) FreeBuffer(pool, pool->head.next);
  delete pool;
}

}  // namespace

int32_t& pool_err() { return thread_pool_status; }

void SetBufferAllocator(BufferAllocator allocator) {
  buffer_allocator.store(allocator, std::memory_order_release);
}

cb_pool* mk_pool(uint32_t buffer_size, int count, int32_t* status) {
  pool_err() = kPoolOk;
  cb_pool* pool = new (std::nothrow) cb_pool;
  if (pool == nullptr) {
    KF_ERROR("Unable to allocate %d bytes for buffer pool", static_cast<int>(sizeof(cb_pool)));
    pool_err() = kPoolNoMemory;
    if (status != nullptr) *status = pool_err();
    return nullptr;
  }
  pool->head.next = pool->head.prev = &pool->head;
  pool->buffer_size = buffer_size;
  if (AddPoolBuffers(pool, count) < count) {
    DeletePool(pool);
    pool_err() = kPoolNoMemory;
    if (status != nullptr) *status = pool_err();
    return nullptr;
  }
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.pools.insert(pool);
  }
  if (status != nullptr) *status = kPoolOk;
  return pool;
}

int free_pool(cb_pool* pool) {
  pool_err() = kPoolOk;
  std::unique_lock<SharedLock> pool_lock;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (registry.pools.count(pool) == 0) {
      pool_err() = kPoolNotRegistered;
      return -1;
    }
    pool_lock = std::unique_lock<SharedLock>(pool->lock);
    registry.pools.erase(pool);
  }
  // A file still open here had a close that failed. Written in place, its dirty blocks
  // would make a file of old and new nodes: they go through its journal, all or none.
  std::vector<Bfile*> files;
  for (cb_buf* buf = pool->head.next; buf != &pool->head; buf = buf->next) {
    if (buf->dirty && buf->file != nullptr &&
        std::find(files.begin(), files.end(), buf->file) == files.end())
      files.push_back(buf->file);
  }
  int result = 1;
  for (Bfile* file : files) {
    if (file->journal == nullptr || FlushLocked(pool, file) != 1) {
      KF_ERROR("Changed blocks of %s are dropped", file->name.c_str());
      result = -1;
    }
  }
  if (result != 1) pool_err() = kPoolFileError;
  pool_lock.unlock();
  DeletePool(pool);
  return result;
}

int expand_pool(cb_pool* pool, int count) {
  pool_err() = kPoolOk;
  std::unique_lock<SharedLock> hold = LockPool(pool);
  if (!hold.owns_lock()) {
    KF_ERROR("Unable to lock pool, pool may not exist");
    return 0;
  }
  return AddPoolBuffers(pool, count);
}

int shrink_pool(cb_pool* pool, int count) {
  pool_err() = kPoolOk;
  std::unique_lock<SharedLock> hold = LockPool(pool);
  if (!hold.owns_lock()) return 0;
  int removed = 0;
  for (; removed < count; ++removed) {
    cb_buf* buf = ChooseBuffer(pool, false);
    if (buf == nullptr) break;
    FreeBuffer(pool, buf);
  }
  return removed;
}

uint32_t pool_buffer_size(cb_pool* pool) {
  std::unique_lock<SharedLock> hold = LockPool(pool);
  return hold.owns_lock() ? pool->buffer_size : 0;
}

int pool_buffer_count(cb_pool* pool) {
  std::unique_lock<SharedLock> hold = LockPool(pool);
  return hold.owns_lock() ? pool->count : 0;
}

Bfile* open_blks(const char* name, int mode, cb_pool* pool) {
  pool_err() = kPoolOk;
  uint32_t buffer_size = pool_buffer_size(pool);
  if (buffer_size == 0) return nullptr;
  auto* file = new (std::nothrow) Bfile;
  if (file == nullptr) {
    KF_ERROR("Unable to allocate %d bytes for Bfile", static_cast<int>(sizeof(Bfile)));
    pool_err() = kPoolNoMemory;
    return nullptr;
  }
  file->pool = pool;
  file->name = name;
  if ((mode & kBlocksReadWrite) != 0) {
    file->fd = open(name, kOpenBinaryReadWrite);
    if (file->fd == nullptr) {
      if (errno == EWOULDBLOCK) {
        KF_ERROR("Unable to obtain file lock for %s", name);
      } else {
        KF_ERROR("Error opening %s", name);
      }
      pool_err() = kPoolFileError;
      delete file;
      return nullptr;
    }
    KF_TRACE(kLevelDetail, "%s opened Read/Write", name);
    if (RecoverJournal(file->fd, buffer_size) < 0) {
      pool_err() = kPoolFileError;
      unlock_file(file->fd);
      close(file->fd);
      delete file;
      return nullptr;
    }
  } else {
    file->fd = open(name, kOpenBinaryReadOnly);
    file->read_only = true;
    if (file->fd == nullptr) {
      KF_ERROR("Error opening %s", name);
      pool_err() = kPoolFileError;
      delete file;
      return nullptr;
    }
  }
  uint8_t size_bytes[4];
  bool refused = false;
  if (read_blk(file->fd, 0, 4, size_bytes) != 1) {
    KF_ERROR("Error reading blocksize info for %s", name);
    pool_err() = kPoolFileError;
    refused = true;
  } else {
    file->blksize =
        static_cast<uint32_t>(size_bytes[0]) | static_cast<uint32_t>(size_bytes[1]) << 8 |
        static_cast<uint32_t>(size_bytes[2]) << 16 | static_cast<uint32_t>(size_bytes[3]) << 24;
    if (file->blksize > buffer_size) {
      KF_ERROR("block size %d is greater than buffer size %d", static_cast<int>(file->blksize),
               static_cast<int>(buffer_size));
      pool_err() = kPoolBlockTooLarge;
      refused = true;
    }
  }
  if (refused) {
    if (!file->read_only) unlock_file(file->fd);
    close(file->fd);
    delete file;
    return nullptr;
  }
  if (!file->read_only) {
    file->journal = std::make_unique<FlushJournal>(name, file->blksize);
    file->durable_blocks = BlocksHeld(file);
  } else if (lock_file(file->fd) == 0) {
    // No writer: a journal it left committed describes the file as its last flush made it.
    unlock_file(file->fd);
    file->journal = AdoptCommittedJournal(name, buffer_size);
    if (file->journal != nullptr && file->journal->block_size() != file->blksize)
      file->journal.reset();
  }
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  registry.files.insert(file);
  return file;
}

int reopen_blks(const char* name, Bfile* file) {
  pool_err() = kPoolOk;
  cb_file* fresh = open(name, kOpenBinaryReadWrite);
  if (fresh == nullptr) {
    pool_err() = kPoolFileError;
    return -1;
  }
  std::unique_lock<SharedLock> hold = LockFilePool(file);
  if (!hold.owns_lock()) {
    close(fresh);
    return -1;
  }
  cb_pool* pool = file->pool;
  // A writer that died in a flush left its journal: the file is made whole first, and
  // cached blocks read before that are not kept.
  const int replayed = RecoverJournal(fresh, pool->buffer_size);
  if (replayed < 0) {
    pool_err() = kPoolFileError;
    unlock_file(fresh);
    close(fresh);
    return -1;
  }
  cb_file* old = file->fd;
  file->fd = fresh;
  // The cached blocks of a read-only file hold no changes: they stay, under the new handle.
  // After a replay they may be old: those not pinned go, pinned ones (a cursor's leaf) take
  // the file's bytes again, to be checked again at their next use.
  for (cb_buf* buf = pool->head.next; buf != &pool->head; buf = buf->next) {
    if (buf->owner != old) continue;
    if (replayed == 1 && buf->pins == 0) {
      Forget(pool, buf);
      continue;
    }
    Assign(pool, buf, file, static_cast<uint32_t>(buf->block));
    if (replayed == 1 &&
        read_blk(fresh, static_cast<uint32_t>(buf->block), file->blksize, buf->data()) != 1)
      std::memset(buf->data(), 0, file->blksize);
  }
  if (replayed == 1) file->replays.fetch_add(1);
  close(old);
  file->read_only = false;
  file->journal = std::make_unique<FlushJournal>(file->name, file->blksize);
  file->durable_blocks = BlocksHeld(file);
  return 1;
}

int close_blks(Bfile* file) {
  pool_err() = kPoolOk;
  int result = 1;
  bool flush_failed = false;
  if (!file->read_only && flush_blks(file) != 1) flush_failed = true;
  if (!flush_failed && file->checkpoint_due && sync_blks(file) != 1) flush_failed = true;
  int32_t flush_status = pool_err();
  if (!flush_failed && file->journal != nullptr) file->journal->Remove();
  cb_pool* pool = nullptr;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (registry.files.erase(file) == 0) {
      pool_err() = kPoolFileNotRegistered;
      return -1;
    }
    if (registry.pools.count(file->pool) != 0) pool = file->pool;
  }
  if (pool != nullptr) {
    std::lock_guard<SharedLock> hold(pool->lock);
    for (cb_buf* buf = pool->head.next; buf != &pool->head; buf = buf->next) {
      if (buf->owner != file->fd) continue;
      if (buf->pins > 0) {
        pool_err() = kPoolBufferPinned;
        result = -1;
      }
      buf->dirty = false;
      Forget(pool, buf);
    }
  }
  if (flush_failed) {
    if (result == 1) pool_err() = flush_status;
    result = -1;
  }
  if (!file->read_only) unlock_file(file->fd);
  close(file->fd);
  delete file;
  return result;
}

void discard_blks(Bfile* file) {
  cb_pool* pool = nullptr;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (registry.files.erase(file) == 0) return;
    if (registry.pools.count(file->pool) != 0) pool = file->pool;
  }
  if (pool != nullptr) {
    std::lock_guard<SharedLock> hold(pool->lock);
    for (cb_buf* buf = pool->head.next; buf != &pool->head; buf = buf->next) {
      if (buf->owner != file->fd) continue;
      buf->dirty = false;
      Forget(pool, buf);
    }
  }
  if (!file->read_only) unlock_file(file->fd);
  close(file->fd);
  delete file;
}

namespace {

// Whether a read of the block must come from the pool or the journal, not the file.
bool HeldElsewhere(cb_pool* pool, Bfile* file, uint32_t block) {
  return pool->owned.count(BlockKey{file->fd, block}) != 0 ||
         (file->journal != nullptr && file->journal->HoldsBlock(block));
}

// Reads the block into buf, and up to ahead blocks after it that nothing else holds into
// the pool's scratch bytes, in one read: the number of blocks read (at least 1), or 0.
uint32_t ReadRun(cb_pool* pool, Bfile* file, uint32_t block, uint32_t ahead, cb_buf* buf) {
  const uint32_t size = file->blksize;
  if (file->journal != nullptr && file->journal->HoldsBlock(block))
    return file->journal->ReadBack(block, buf->data()) ? 1 : 0;
  uint32_t run = 1;
  while (run <= ahead && !HeldElsewhere(pool, file, block + run)) ++run;
  if (run == 1) return read_blk(file->fd, block, size, buf->data()) == 1 ? 1 : 0;
  pool->scratch.resize(size_t{run} * size);
  const int got = read_blks(file->fd, block, run, size, pool->scratch.data());
  if (got < 1) return 0;
  std::memcpy(buf->data(), pool->scratch.data(), size);
  return static_cast<uint32_t>(got);
}

// The blocks a run read after its first, from the scratch bytes into buffers of their own
// (unpinned, to be checked at their first use), as far as buffers can be had without the
// pool growing.
void KeepReadAhead(cb_pool* pool, Bfile* file, uint32_t block, uint32_t got) {
  const int32_t status = pool_err();
  for (uint32_t i = 1; i < got; ++i) {
    cb_buf* extra = ChooseBuffer(pool, false);
    if (extra == nullptr) break;
    std::memcpy(extra->data(), pool->scratch.data() + size_t{i} * file->blksize, file->blksize);
    Assign(pool, extra, file, block + i);
    MoveMostRecent(pool, extra);
  }
  pool_err() = status;
}

uint8_t* GetLocked(Bfile* file, uint32_t block, bool* unchecked, uint32_t ahead = 0) {
  cb_pool* pool = file->pool;
  cb_buf* buf = nullptr;
  uint32_t got = 1;
  auto found = pool->owned.find(BlockKey{file->fd, block});
  if (found != pool->owned.end()) {
    buf = found->second;
  } else {
    buf = ChooseBuffer(pool, true);
    if (buf == nullptr) {
      KF_ERROR("No buffers are available to read block %d", static_cast<int>(block));
      return nullptr;
    }
    // A read ahead takes at most a quarter of the pool.
    got = ReadRun(pool, file, block, std::min<uint32_t>(ahead, pool->count / 4), buf);
    if (got == 0) {
      KF_ERROR("Error reading block %d", static_cast<int>(block));
      pool_err() = kPoolFileError;
      return nullptr;
    }
    Assign(pool, buf, file, block);
  }
  if (unchecked != nullptr) *unchecked = !buf->checked;
  ++buf->pins;
  MoveMostRecent(pool, buf);
  if (got > 1) KeepReadAhead(pool, file, block, got);
  return buf->data();
}

int PutLocked(Bfile* file, uint8_t* data, bool write_now) {
  cb_buf* buf = cb_buf::Of(data);
  if (buf->pins > 0) --buf->pins;
  if (file->read_only) {
    // Nothing of a read-only file is ever written; block 0 (the control block, whose open
    // mark the tree code sets in memory) goes back quietly.
    if (buf->block != 0) {
      pool_err() = kPoolFileError;
      return -1;
    }
  } else if (write_now) {
    // An image set aside earlier would be written over this one at the flush.
    const bool superseded =
        file->journal != nullptr && file->journal->HoldsBlock(static_cast<uint32_t>(buf->block));
    file->unsynced = true;
    if ((superseded && !SetAside(file->pool, buf)) ||
        write_blk(buf->owner, static_cast<uint32_t>(buf->block), file->blksize, data) != 1) {
      // Still dirty: the next flush or close reports it again.
      buf->dirty = true;
      pool_err() = kPoolFileError;
      return -1;
    }
    buf->dirty = false;
  } else {
    buf->dirty = true;
  }
  MoveMostRecent(file->pool, buf);
  return 1;
}

int ReleaseLocked(Bfile* file, uint8_t* data) {
  cb_buf* buf = cb_buf::Of(data);
  if (buf->pins > 0) --buf->pins;
  MoveMostRecent(file->pool, buf);
  return 1;
}

// The pool of a file its caller holds open, locked without asking the registry.
std::unique_lock<SharedLock> LockFilePool(HeldFile held) {
  return std::unique_lock<SharedLock>(held.file->pool->lock);
}

}  // namespace

uint8_t* get_blk(Bfile* file, uint32_t block, bool* unchecked) {
  pool_err() = kPoolOk;
  KF_TRACE(kLevelNodes, "Getting block %d", static_cast<int>(block));
  std::unique_lock<SharedLock> hold = LockFilePool(file);
  return hold.owns_lock() ? GetLocked(file, block, unchecked) : nullptr;
}

uint8_t* get_blk(HeldFile held, uint32_t block, bool* unchecked, uint32_t ahead) {
  pool_err() = kPoolOk;
  KF_TRACE(kLevelNodes, "Getting block %d", static_cast<int>(block));
  std::unique_lock<SharedLock> hold = LockFilePool(held);
  return GetLocked(held.file, block, unchecked, ahead);
}

uint8_t* empty_blk(Bfile* file, uint32_t block) {
  pool_err() = kPoolOk;
  std::unique_lock<SharedLock> hold = LockFilePool(file);
  if (!hold.owns_lock()) return nullptr;
  cb_pool* pool = file->pool;
  // A cached copy of the block is superseded by the new one.
  auto found = pool->owned.find(BlockKey{file->fd, block});
  if (found != pool->owned.end() && found->second->pins == 0) {
    found->second->dirty = false;
    Forget(pool, found->second);
  }
  cb_buf* buf = ChooseBuffer(pool, true);
  if (buf == nullptr) return nullptr;
  ++buf->pins;
  Assign(pool, buf, file, block);
  // Only the block's bytes are ever read or written: the rest of a larger buffer stays
  // as it was.
  std::memset(buf->data(), 0, file->blksize);
  buf->checked = true;
  MoveMostRecent(pool, buf);
  return buf->data();
}

void set_blk_checked(Bfile* file, uint8_t* data) {
  std::unique_lock<SharedLock> hold = LockFilePool(file);
  if (hold.owns_lock()) cb_buf::Of(data)->checked = true;
}

void set_blk_checked(HeldFile held, uint8_t* data) {
  std::unique_lock<SharedLock> hold = LockFilePool(held);
  cb_buf::Of(data)->checked = true;
}

int put_blk(Bfile* file, uint8_t* data, bool write_now) {
  pool_err() = kPoolOk;
  std::unique_lock<SharedLock> hold = LockFilePool(file);
  return hold.owns_lock() ? PutLocked(file, data, write_now) : -1;
}

int put_blk(HeldFile held, uint8_t* data, bool write_now) {
  pool_err() = kPoolOk;
  std::unique_lock<SharedLock> hold = LockFilePool(held);
  return PutLocked(held.file, data, write_now);
}

int rlse_blk(Bfile* file, uint8_t* data) {
  pool_err() = kPoolOk;
  std::unique_lock<SharedLock> hold = LockFilePool(file);
  return hold.owns_lock() ? ReleaseLocked(file, data) : -1;
}

int rlse_blk(HeldFile held, uint8_t* data) {
  pool_err() = kPoolOk;
  std::unique_lock<SharedLock> hold = LockFilePool(held);
  return ReleaseLocked(held.file, data);
}

PoolReading::PoolReading(HeldFile held) : file_(held.file) { file_->pool->lock.lock_shared(); }

PoolReading::~PoolReading() { file_->pool->lock.unlock_shared(); }

const uint8_t* PoolReading::Find(uint32_t block) const {
  cb_pool* pool = file_->pool;
  auto found = pool->owned.find(BlockKey{file_->fd, block});
  if (found == pool->owned.end()) return nullptr;
  cb_buf* buf = found->second;
  if (!buf->checked || buf->blksize != file_->blksize) return nullptr;
  if (!buf->referenced.load(std::memory_order_relaxed))
    buf->referenced.store(true, std::memory_order_relaxed);
  return buf->data();
}

int flush_blks(Bfile* file) {
  pool_err() = kPoolOk;
  std::unique_lock<SharedLock> hold = LockFilePool(file);
  if (!hold.owns_lock()) return -1;
  return FlushLocked(file->pool, file);
}

int sync_blks(Bfile* file) {
  pool_err() = kPoolOk;
  std::unique_lock<SharedLock> hold = LockFilePool(file);
  if (!hold.owns_lock()) return -1;
  if (file->read_only) return 1;
  if (!SyncFile(file)) {
    pool_err() = kPoolFileError;
    return -1;
  }
  return 1;
}

uint64_t JournalBound(cb_pool* pool) {
  std::unique_lock<SharedLock> hold = LockPool(pool);
  return hold.owns_lock() ? BoundOf(pool) : 0;
}

}  // namespace qbsfiles
