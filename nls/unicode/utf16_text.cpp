#include "utf16_text.h"

#include <unicode/ucnv.h>

#include "qlctext/nls2.h"
#include "text_length.h"

namespace qlctext {

int32_t Utf16Text::load(UConverter* converter, int32_t terminatorWidth, const char* source,
                        int32_t length, RAS1_EPB* trace, int line) {
  int32_t bytes = sourceLength(source, length, terminatorWidth);
  UErrorCode err = U_ZERO_ERROR;
  int32_t units = ucnv_toUChars(converter, nullptr, 0, source, bytes, &err);
  if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR) return err;
  buffer_ = std::make_unique<WorkBuffer>(trace, line, units + 1);
  if (buffer_->data() == nullptr) return NLS2_NO_MEMORY;
  err = U_ZERO_ERROR;
  ucnv_toUChars(converter, buffer_->data(), units + 1, source, bytes, &err);
  if (U_FAILURE(err)) return err;
  length_ = units;
  return 0;
}

}  // namespace qlctext
