#include "utf16_text.h"

#include <unicode/ucnv.h>

#include "qlctext/nls2.h"
#include "text_length.h"

namespace qlctext {

int32_t Utf16Text::load(UConverter* converter, int32_t terminatorWidth, const char* source,
                        int32_t length, RAS1_EPB* trace, int line) {
  int32_t bytes = sourceLength(source, length, terminatorWidth);
  UErrorCode err = U_ZERO_ERROR;
  // The first pass measures as it converts; only text that does not fit with its
  // terminating zero goes round again into a buffer of its measured size.
  int32_t units = ucnv_toUChars(converter, small_, kSmallUnits, source, bytes, &err);
  if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR) return err;
  if (U_SUCCESS(err) && units < kSmallUnits) {
    small_[units] = 0;
    text_ = small_;
    length_ = units;
    return 0;
  }
  buffer_ = std::make_unique<WorkBuffer>(trace, line, units + 1);
  if (buffer_->data() == nullptr) return NLS2_NO_MEMORY;
  err = U_ZERO_ERROR;
  ucnv_toUChars(converter, buffer_->data(), units + 1, source, bytes, &err);
  if (U_FAILURE(err)) return err;
  text_ = buffer_->data();
  length_ = units;
  return 0;
}

}  // namespace qlctext
