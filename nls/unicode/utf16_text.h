// Text of a locale's code page converted into a UTF-16 buffer of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "work_buffer.h"

struct UConverter;

namespace qlctext {

class Utf16Text {
 public:
  Utf16Text() = default;
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;

  // Measures the source (length bytes, or up to its terminator when negative)
  // and converts it into a buffer of the measured length plus one zero unit:
  // text that fits goes into the object's own small buffer, longer text into a
  // zero-filled work buffer. Returns 0 or a status (NLS2_NO_MEMORY, or ICU's).
  int32_t load(UConverter* converter, int32_t terminatorWidth, const char* source,
               int32_t length, RAS1_EPB* trace, int line);

  char16_t* data() const { return text_; }
  int32_t length() const { return length_; }  // measured units

 private:
  // Short strings, the most frequent, need no allocation and one conversion.
  static constexpr int32_t kSmallUnits = 128;
  char16_t small_[kSmallUnits];
  std::unique_ptr<WorkBuffer> buffer_;
  char16_t* text_ = nullptr;
  int32_t length_ = 0;
};

}  // namespace qlctext
