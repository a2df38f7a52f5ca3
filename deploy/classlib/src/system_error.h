// The text of a system error for trace lines.
#pragma once

#include <string.h>

#include <string>

namespace QPL::detail {

inline std::string SystemErrorText(int code) {
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  if (!text || !*text) return "Unknown error occurred. ERRNO: " + std::to_string(code);
  return "Error occurred: ERRNO:" + std::to_string(code) + " " + text;
}

}  // namespace QPL::detail
