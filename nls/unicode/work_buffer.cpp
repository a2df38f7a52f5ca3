#include "work_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" void* realloc_mem(RAS1_EPB* callerBlock, int callerLine, void* old, size_t size) {
  auto oldAddress = reinterpret_cast<uintptr_t>(old);  // still valid when realloc fails
  void* fresh = std::realloc(old, size);
  if (fresh == nullptr && callerBlock != nullptr && (RAS1_Sync(callerBlock) & 0x80) != 0) {
    RAS1_Printf(callerBlock, callerLine, "Memory allocation failure: Size(%lu), Old(%p)",
                static_cast<unsigned long>(size),
                reinterpret_cast<void*>(oldAddress));
  }
  return fresh;
}

namespace qlctext {

WorkBuffer::WorkBuffer(RAS1_EPB* callerBlock, int callerLine, int32_t units) {
  if (units <= 0) return;
  size_t bytes = static_cast<size_t>(units) * sizeof(char16_t);
  data_ = static_cast<char16_t*>(realloc_mem(callerBlock, callerLine, nullptr, bytes));
  if (data_ == nullptr) return;
  std::memset(data_, 0, bytes);
  units_ = units;
}

WorkBuffer::~WorkBuffer() { std::free(data_); }

}  // namespace qlctext
