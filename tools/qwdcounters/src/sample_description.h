// The eight texts a client describes a sample with, parsed and checked: the counters of
// one object with their row columns, and the extra columns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/hresult.h"

namespace qwdc {

struct ColumnDescription {
  std::u16string name;  // trimmed; empty for a counter without a name
  int32_t length = 0;
  int32_t offset = 0;
  int32_t outputType = 0;  // counters only
  double scale = 1;        // counters only
};

struct SampleDescription {
  int32_t rowSize = 0;
  int32_t collect = 0;
  std::u16string objectName;
  std::vector<ColumnDescription> counters;  // N of them
  std::vector<ColumnDescription> extras;
};

// Output types of counter columns.
inline constexpr int32_t kOutputRounded = 2;
inline constexpr int32_t kOutputAscii = 3;
inline constexpr int32_t kOutputUtf8 = 4;
inline constexpr int32_t kOutputTruncated = 5;
inline constexpr int32_t kOutputDouble = 100;
inline constexpr int32_t kMaxNumericColumn = 8;

// Parses the texts (any may be null; texts 7 and 8 are read only when text 6 names
// columns). E_INVALIDARG for an absent or empty text 1; E_FAIL for a text that does not
// give what it must, a negative count, length or offset, more names than counters, a
// numeric column over 8 bytes, or a column that passes the end of the row.
HRESULT ParseSampleDescription(const char16_t* const texts[8], SampleDescription* out);

// Trims blanks at both ends.
std::u16string TrimBlanks(std::u16string_view text);

}  // namespace qwdc
