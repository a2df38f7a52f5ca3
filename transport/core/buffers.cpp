// Buffer pools: fixed-size buffers with use counts, kept on a free list for
// reuse, plus an optional reserve into which the listener receives.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "base.h"
#include "qtr/qtr.h"
#include "settings_table.h"

inline constexpr uint16_t kOversize = 1;
// The data area starts behind the header, on an 8-byte boundary.
inline constexpr uint32_t kHeaderSize = (sizeof(QTR1_buffer_t) + 7u) & ~7u;

struct QTR1_pool_s {
  qtr::Lock lock;
  QTR1_buffer_t* all;            // every pool-size buffer allocated
  QTR1_buffer_t* free;
  QTR1_buffer_t** reserve_end;   // slot k is reserve_end[-k]
  uint32_t threshold;
  uint32_t maximum;
  uint32_t reserved;
  uint32_t buffer_size;
  uint32_t allocation_size;
  uint32_t header_size;
  uint32_t pool_buffers;
  uint32_t oversize_buffers;
  uint32_t free_buffers;         // on the free list
  uint32_t free_limit;           // free buffers kept; more are given back to the heap
};

namespace {

QTR1_buffer_t*& ReserveSlot(QTR1_pool_t* pool, uint32_t k) { return pool->reserve_end[-static_cast<ptrdiff_t>(k)]; }

void FillHeader(QTR1_buffer_t* buffer, QTR1_pool_t* pool, uint32_t capacity) {
  buffer->pool = pool;
  buffer->link = nullptr;
  buffer->data = reinterpret_cast<uint8_t*>(buffer) + kHeaderSize;
  buffer->capacity = capacity;
  buffer->length = 0;
}

// A new pool-size buffer on the all-buffers chain. The pool lock is held.
QTR1_buffer_t* AllocatePoolBuffer(QTR1_pool_t* pool) {
  RAS1_FUNCTION("QTR");
  auto* buffer = static_cast<QTR1_buffer_t*>(malloc(pool->allocation_size));
  if (buffer == nullptr) return nullptr;
  memset(buffer, 0, kHeaderSize);
  buffer->pool_chain = pool->all;
  pool->all = buffer;
  if (++pool->pool_buffers % 8 == 0 &&
      (RAS1_LEVEL() & (RAS1_ERROR | RAS1_FLOW | RAS1_REPORT | RAS1_DETAIL)) ==
          (RAS1_ERROR | RAS1_FLOW | RAS1_REPORT | RAS1_DETAIL))
    RAS1_Printf(&RAS1__EPB_, __LINE__, "QTR1 buffer pool expansion: %u, %u, %u, %p\n",
                pool->buffer_size, pool->pool_buffers, pool->oversize_buffers,
                static_cast<void*>(pool));
  return buffer;
}

QTR1_buffer_t* TakeFree(QTR1_pool_t* pool) {
  QTR1_buffer_t* buffer = pool->free;
  if (buffer) {
    pool->free = buffer->free_chain;
    --pool->free_buffers;
  }
  return buffer;
}

uint32_t FreeBufferSetting() {
  static const uint32_t value = static_cast<uint32_t>(qfn::ReadSetting(qtr::kFreeBuffers));
  return value;
}

// Gives free buffers beyond the pool's limit back to the heap, so that a burst does not
// leave its peak behind. One walk of the all-buffers chain keeps the first free buffers
// found (they become the new free list) and frees the others. The pool lock is held.
void TrimFree(QTR1_pool_t* pool) {
  QTR1_buffer_t* kept = nullptr;
  uint32_t kept_count = 0;
  uint32_t released = 0;
  for (QTR1_buffer_t** link = &pool->all; *link;) {
    QTR1_buffer_t* buffer = *link;
    if (buffer->use_count != 0) {
      link = &buffer->pool_chain;
    } else if (kept_count < pool->free_limit) {
      buffer->free_chain = kept;
      kept = buffer;
      ++kept_count;
      link = &buffer->pool_chain;
    } else {
      *link = buffer->pool_chain;
      free(buffer);
      ++released;
    }
  }
  pool->free = kept;
  pool->free_buffers = kept_count;
  pool->pool_buffers -= released;
  // The heap keeps what it was given back unless told to return it.
  if (static_cast<uint64_t>(released) * pool->allocation_size >= 1024 * 1024) malloc_trim(0);
}

constexpr uint32_t kBufferTrace = 0x93;

}  // namespace

extern "C" QTR1_stc_t QTR1_NewPool(QTR1_pool_t** out, uint32_t buffer_size, uint32_t threshold,
                                   uint32_t maximum) {
  RAS1_FUNCTION("QTR");
  *out = nullptr;
  if (maximum != 0 && threshold > maximum) return QTR1_STC_ARGUMENTINCONSISTENCY;
  size_t size = sizeof(QTR1_pool_t) + sizeof(QTR1_buffer_t*) * maximum;
  auto* raw = static_cast<uint8_t*>(calloc(1, size));
  if (raw == nullptr) return QTR1_STC_NOMEMORY;
  auto* pool = new (raw) QTR1_pool_t{};
  BSS1_InitializeLock(&pool->lock);
  pool->buffer_size = (buffer_size + 7u) & ~7u;
  pool->header_size = kHeaderSize;
  pool->allocation_size = pool->buffer_size + kHeaderSize;
  if (maximum != 0) {
    pool->maximum = maximum;
    pool->threshold = threshold;
    pool->reserve_end = reinterpret_cast<QTR1_buffer_t**>(raw + size);
  }
  pool->free_limit = maximum + FreeBufferSetting();
  *out = pool;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_DeletePool(QTR1_pool_t* pool) {
  RAS1_FUNCTION("QTR");
  for (QTR1_buffer_t* buffer = pool->all; buffer;) {
    QTR1_buffer_t* next = buffer->pool_chain;
    free(buffer);
    buffer = next;
  }
  BSS1_DestroyLock(&pool->lock);
  free(pool);
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_GetBuffer(QTR1_buffer_t** out, QTR1_pool_t* pool, uint32_t size) {
  RAS1_FUNCTION("QTR");
  *out = nullptr;
  QTR1_buffer_t* buffer;
  uint32_t capacity;
  if (size > pool->buffer_size) {
    buffer = static_cast<QTR1_buffer_t*>(malloc(size + kHeaderSize));
    if (buffer == nullptr) return QTR1_STC_NOMEMORY;
    memset(buffer, 0, kHeaderSize);
    buffer->flags = kOversize;
    buffer->use_count = 1;
    qtr::LockGuard guard(pool->lock);
    ++pool->oversize_buffers;
    capacity = size;
  } else {
    qtr::LockGuard guard(pool->lock);
    buffer = TakeFree(pool);
    if (buffer == nullptr) buffer = AllocatePoolBuffer(pool);
    if (buffer == nullptr) return QTR1_STC_NOMEMORY;
    capacity = pool->buffer_size;
    // In use before the lock goes: a trim by another thread's release takes every buffer
    // of the pool with no use for a free one.
    buffer->use_count = 1;
  }
  FillHeader(buffer, pool, capacity);
  if ((RAS1_LEVEL() & kBufferTrace) == kBufferTrace)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "QTR1_GetBuffer(%u,%u,%u,%p,%p)\n", pool->buffer_size,
                pool->pool_buffers, pool->oversize_buffers, static_cast<void*>(pool),
                static_cast<void*>(buffer));
  *out = buffer;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_FreeBuffer(QTR1_buffer_t* buffer) {
  RAS1_FUNCTION("QTR");
  QTR1_pool_t* pool = buffer->pool;
  qtr::LockGuard guard(pool->lock);
  if (buffer->use_count == 0) return QTR0_Code(&RAS1__EPB_, __LINE__, QTR1_STC_INVALIDBUFFER, 0);
  if (buffer->use_count < 0) return QTR0_Code(&RAS1__EPB_, __LINE__, QTR1_STC_RESERVEDBUFFER, 0);
  if ((RAS1_LEVEL() & kBufferTrace) == kBufferTrace)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "QTR1_FreeBuffer(%u,%u,%u,%p,%p)\n", pool->buffer_size,
                pool->pool_buffers, pool->oversize_buffers, static_cast<void*>(pool),
                static_cast<void*>(buffer));
  if (--buffer->use_count == 0) {
    if (buffer->flags & kOversize) {
      --pool->oversize_buffers;
      free(buffer);
    } else {
      buffer->free_chain = pool->free;
      pool->free = buffer;
      // Trimmed when twice the limit is free, so a walk is paid for by many releases.
      if (++pool->free_buffers > 2 * pool->free_limit + 16) TrimFree(pool);
    }
  }
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_UseBuffer(QTR1_buffer_t* buffer) {
  RAS1_FUNCTION("QTR");
  QTR1_pool_t* pool = buffer->pool;
  qtr::LockGuard guard(pool->lock);
  if (buffer->use_count < 0) {
    uint32_t k = static_cast<uint32_t>(-buffer->use_count);
    if (k != pool->reserved) {
      QTR1_buffer_t* last = ReserveSlot(pool, pool->reserved);
      ReserveSlot(pool, k) = last;
      last->use_count = static_cast<int16_t>(-static_cast<int32_t>(k));
    }
    ReserveSlot(pool, pool->reserved) = nullptr;
    --pool->reserved;
    buffer->use_count = 1;
  } else {
    ++buffer->use_count;
  }
  return QTR1_STC_OK;
}

namespace {

// The reservation of QTR1_ReserveBuffers, which adds the trace's entry and exit.
QTR1_stc_t ReserveFromPool(QTR1_buffer_t*** array, uint32_t* count, QTR1_pool_t* pool) {
  *array = nullptr;
  *count = 0;
  if (pool->maximum == 0) return QTR1_STC_FUNCTIONUNAVAILABLE;
  qtr::LockGuard guard(pool->lock);
  if (!(pool->free == nullptr && pool->reserved > pool->threshold)) {
    do {
      if (pool->reserved >= pool->maximum) break;
      QTR1_buffer_t* buffer = TakeFree(pool);
      if (buffer == nullptr) buffer = AllocatePoolBuffer(pool);
      if (buffer == nullptr) break;
      ++pool->reserved;
      FillHeader(buffer, pool, pool->buffer_size);
      buffer->use_count = static_cast<int16_t>(-static_cast<int32_t>(pool->reserved));
      ReserveSlot(pool, pool->reserved) = buffer;
    } while (pool->reserved <= pool->threshold);
  }
  if (pool->reserved == 0) return QTR1_STC_NOMEMORY;
  *array = &ReserveSlot(pool, pool->reserved);
  *count = pool->reserved;
  return QTR1_STC_OK;
}

}  // namespace

extern "C" QTR1_stc_t QTR1_ReserveBuffers(QTR1_buffer_t*** array, uint32_t* count,
                                          QTR1_pool_t* pool) {
  RAS1_FORWARD("QTR", ReserveFromPool(array, count, pool));
}
