// A zero-filled UTF-16 buffer that lives for one call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qfn/ras1.h"

extern "C" {
// Reallocates memory; on failure traces the size and old pointer through the
// caller's trace block and line and returns null (the old block stays valid).
void* realloc_mem(RAS1_EPB* callerBlock, int callerLine, void* old, size_t size);
}

namespace qlctext {

class WorkBuffer {
 public:
  WorkBuffer(RAS1_EPB* callerBlock, int callerLine, int32_t units);
  ~WorkBuffer();
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;

  // Null when the allocation failed.
  char16_t* data() const { return data_; }
  int32_t units() const { return units_; }

 private:
  char16_t* data_ = nullptr;
  int32_t units_ = 0;
};

}  // namespace qlctext
