// The status table behind QTR0_Code: code, message text and symbolic name of
// every transport status code.
#pragma once

#include <cstdint>

#include "qtr/status.h"

namespace qtr {

struct StatusRow {
  QTR1_stc_t code;
  const char* text;
  const char* name;
};

// Rows 0 to 126 hold the codes in ascending order; row 127 is the "?" sentinel.
inline constexpr uint32_t kStatusRows = 128;
extern const StatusRow kStatusTable[kStatusRows];

// The row of a code, or the sentinel for a code that is not in the table.
const StatusRow& StatusLookup(QTR1_stc_t code);

}  // namespace qtr
