// The text of a system error for the deploy library's trace lines.
#pragma once

#include <string>

#include "qfn/system_error.h"

namespace QPL::detail {

inline std::string SystemErrorText(int code) {
  std::string text = qfn::SystemErrorText(code);
  if (text.empty()) return "Unknown error occurred. ERRNO: " + std::to_string(code);
  return "Error occurred: ERRNO:" + std::to_string(code) + " " + text;
}

}  // namespace QPL::detail
