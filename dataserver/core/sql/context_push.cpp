// Pushing and popping the requester context block.
#include <cstring>
#include <new>

#include "qlbcore/sql1.h"

namespace {
// The block is pointer-sized slots; its size follows from them.
constexpr size_t kBlockBytes = SQL1_CONTEXT_SLOTS * sizeof(void*);
}  // namespace

extern "C" {

int32_t qlbcxini(void** previous) {
  void* block = ::operator new(kBlockBytes, std::nothrow);
  if (block == nullptr) return SQL1_NO_STORAGE;
  // A copy of the current block keeps the slots set before visible.
  if (*_ctx1ab != nullptr)
    std::memcpy(block, *_ctx1ab, kBlockBytes);
  else
    std::memset(block, 0, kBlockBytes);
  if (previous != nullptr) *previous = *_ctx1ab;
  *_ctx1ab = block;
  return SQL1_OK;
}

void qlbcxtrm(void* previous) {
  ::operator delete(*_ctx1ab);
  *_ctx1ab = previous;
}

}  // extern "C"
