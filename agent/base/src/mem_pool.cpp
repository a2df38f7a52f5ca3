// Fixed-size block pool: grows by a fixed number of blocks, never gives storage back.
#include <cstdlib>

#include "qfn/ras1.h"
#include "qgn/containers.h"
#include "qgn/ffdc.h"

MemPool::MemPool(unsigned long size, unsigned long count) {
  RAS1_DECLARE("QGN");
  unsigned long rounded = (size + 3) / 4 * 4;
  // A free block holds the link to the next one.
  if (rounded < sizeof(void*)) rounded = sizeof(void*);
  size_ = static_cast<uint32_t>(rounded);
  count_ = static_cast<uint32_t>(count > 0 ? count : 1);
  BSS1_InitializeLock(&lock_);
  RAS1_TRACE(RAS1_DETAIL, "New MemPool %d elements of size %d bytes.", static_cast<int>(count),
             static_cast<int>(size));
}

MemPool::~MemPool() { BSS1_DestroyLock(&lock_); }

void MemPool::grow() {
  auto* piece = static_cast<char*>(malloc(static_cast<size_t>(size_) * count_));
  if (piece == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
  for (uint32_t i = 0; i < count_; ++i) {
    char* block = piece + static_cast<size_t>(i) * size_;
    void* next = i + 1 < count_ ? block + size_ : nullptr;
    *reinterpret_cast<void**>(block) = next;
  }
  free_ = piece;
}

void* MemPool::alloc() {
  BSS1_GetLock(&lock_);
  if (free_ == nullptr) {
    try {
      grow();
    } catch (...) {
      BSS1_ReleaseLock(&lock_);
      throw;
    }
  }
  void* block = free_;
  free_ = *static_cast<void**>(block);
  BSS1_ReleaseLock(&lock_);
  return block;
}

void MemPool::unalloc(void* block) {
  BSS1_GetLock(&lock_);
  *static_cast<void**>(block) = free_;
  free_ = block;
  BSS1_ReleaseLock(&lock_);
}
