// The translation of character columns that a server sends in UTF-8 into the request's
// code page, straight into the caller's output area.
#pragma once

#include <cstdint>

#include "qlbcore/request.h"
#include "rowset.h"

namespace qlbreq::rowsets {

// Whether a request's rows are translated, and into which code page: both retrieval
// option bits, the request's variables flag and its conversion set up.
struct ColumnTranslation {
  bool applies = false;
  uint32_t target = 0;
  static ColumnTranslation Of(const Rowset& rowset, const SQL1_Request* request);
};

// What one translation works on and reports in its traces.
struct TranslatedValue {
  const char* name;  // the column's or the variable's
  int nameWidth;     // 32 for a column, 30 for a variable
  int32_t declaredLength;
  int32_t sqlType;
  const unsigned char* input;
  int32_t inputLength;
  unsigned char* output;
  int32_t capacity;
  uint32_t options;
};

inline constexpr uint32_t kFixedCharacterOptions = 0x300;

// 0 with *outputLength the bytes written; 59 when the value was cut short (traced, and
// *outputLength what fitted); 1022 for another failure (traced).
int32_t TranslateValue(const ColumnTranslation& translation, const TranslatedValue& value,
                       int32_t* outputLength);

}  // namespace qlbreq::rowsets
