// Text of a locale's code page converted into a UTF-16 buffer of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "work_buffer.h"

struct UConverter;

namespace qlctext {

class Utf16Text {
 public:
  // Measures the source (length bytes, or up to its terminator when negative)
  // and converts it into a zero-filled buffer of the measured length plus one
  // unit. Returns 0 or a status (NLS2_NO_MEMORY, or ICU's).
  int32_t load(UConverter* converter, int32_t terminatorWidth, const char* source,
               int32_t length, RAS1_EPB* trace, int line);

  char16_t* data() const { return buffer_ ? buffer_->data() : nullptr; }
  int32_t length() const { return length_; }  // measured units

 private:
  std::unique_ptr<WorkBuffer> buffer_;
  int32_t length_ = 0;
};

}  // namespace qlctext
