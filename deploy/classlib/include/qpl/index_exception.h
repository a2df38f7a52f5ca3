// The exception the deploy library's arrays and strings throw on a bad index or length.
#pragma once

#include <cstdio>

namespace QPL {

// Thrown and copied by value; the message names the source line and file of the check.
class IndexOutOfBoundsException {
 public:
  IndexOutOfBoundsException(int line, const char* file) {
    std::snprintf(message_, sizeof message_, "line: %d, file: %s", line, file ? file : "");
  }
  const char* getMessage() const { return message_; }

 private:
  char message_[512];
};

}  // namespace QPL
