// Fixed-size block pool: grows by a fixed number of blocks, never gives storage back.
#include <cstdlib>
#include <cstring>

#include "qfn/ras1.h"
#include "qgn/containers.h"
#include "qgn/ffdc.h"

namespace {
// Blocks are aligned to 4 only: the link in a free block is copied, not dereferenced.
void* LinkOf(void* block) {
  void* next = nullptr;
  memcpy(&next, block, sizeof next);
  return next;
}
void SetLink(void* block, void* next) { memcpy(block, &next, sizeof next); }
constexpr size_t kPieceHeader = 16;  // keeps the blocks as aligned as malloc gives
}  // namespace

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

MemPool::~MemPool() {
  // The pieces go back with the pool: blocks still handed out die with it.
  while (pieces_ != nullptr) {
    void* piece = pieces_;
    pieces_ = LinkOf(piece);
    free(piece);
  }
  BSS1_DestroyLock(&lock_);
}

void MemPool::grow() {
  // Each piece starts with the link to the previous piece, then its blocks.
  auto* piece = static_cast<char*>(malloc(kPieceHeader + static_cast<size_t>(size_) * count_));
  if (piece == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
  SetLink(piece, pieces_);
  pieces_ = piece;
  char* blocks = piece + kPieceHeader;
  for (uint32_t i = 0; i < count_; ++i) {
    char* block = blocks + static_cast<size_t>(i) * size_;
    void* next = i + 1 < count_ ? block + size_ : nullptr;
    SetLink(block, next);
  }
  free_ = blocks;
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
  free_ = LinkOf(block);
  BSS1_ReleaseLock(&lock_);
  return block;
}

void MemPool::unalloc(void* block) {
  BSS1_GetLock(&lock_);
  SetLink(block, free_);
  free_ = block;
  BSS1_ReleaseLock(&lock_);
}
