// Parameter constants converted for a column's SQL type, and one fetched column printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qlbtool {

// Converter results.
constexpr int32_t kValueOk = 0;
constexpr int32_t kValueWrongType = 1;
constexpr int32_t kValueTruncated = 10;

// An integer or hexadecimal constant into its 8-byte form for the type and maximum
// length: 0, 1 (the value does not suit the type) or 10 (out of range or cut).
int32_t ConvertParameterValue(const std::string& text, unsigned char target[8], int sqlType,
                              int maxLength);

// Whether a type allows null.
bool NullableType(int sqlType);

struct ColumnView {
  int sqlType;
  int dataLength;
  int maxLength;
  const unsigned char* data;  // 0xFBFBFBFB: no data placed
};

// One column of a row as the driver prints it; singleColumn ends it with a line end.
std::string FormatColumn(const ColumnView& column, bool singleColumn);

}  // namespace qlbtool
