// The gateway heap: blocks carved from the front and the back, never freed
// singly.

#include <cstdlib>
#include <cstring>

#include "gateway.h"

namespace {

constexpr uint32_t kBlockUnit = 4096;

}  // namespace

void* QTRBG_AllocHeap(QTRBG_block_t** heap, uint32_t size, bool from_front) {
  size = (size + 7u) & ~7u;
  QTRBG_block_t* block = *heap;
  if (block == nullptr || block->free_length < size) {
    uint64_t total = (static_cast<uint64_t>(size) + sizeof(QTRBG_block_t) + kBlockUnit - 1) / kBlockUnit * kBlockUnit;
    if (total > UINT32_MAX) return nullptr;
    block = static_cast<QTRBG_block_t*>(calloc(1, total));
    if (block == nullptr) return nullptr;
    block->next = *heap;
    block->free = reinterpret_cast<uint8_t*>(block + 1);
    block->free_length = static_cast<uint32_t>(total - sizeof(QTRBG_block_t));
    *heap = block;
  }
  uint8_t* memory;
  if (from_front) {
    memory = block->free;
    block->free += size;
  } else {
    memory = block->free + block->free_length - size;
  }
  block->free_length -= size;
  memset(memory, 0, size);
  return memory;
}

void QTRBG_ReleaseHeap(QTRBG_block_t* newest) {
  while (newest != nullptr) {
    QTRBG_block_t* next = newest->next;
    free(newest);
    newest = next;
  }
}
