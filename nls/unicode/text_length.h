// Lengths of zero-terminated text in code pages whose characters may be wider
// than one byte.
#pragma once

#include <cstdint>
#include <cstring>

namespace qlctext {

// Bytes before the first terminator of unitWidth zero bytes, aligned to units
// (so a UTF-16 "a" is not cut at its own zero high byte).
inline int32_t terminatedLength(const char* text, int32_t unitWidth) {
  if (unitWidth <= 1) return static_cast<int32_t>(std::strlen(text));
  int32_t length = 0;
  for (;;) {
    bool allZero = true;
    for (int32_t i = 0; i < unitWidth; ++i) {
      if (text[length + i] != 0) {
        allZero = false;
        break;
      }
    }
    if (allZero) return length;
    length += unitWidth;
  }
}

// The byte length of a source: as given, or measured when negative.
inline int32_t sourceLength(const char* text, int32_t length, int32_t unitWidth) {
  return length < 0 ? terminatedLength(text, unitWidth) : length;
}

}  // namespace qlctext
