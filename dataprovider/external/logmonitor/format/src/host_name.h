// The host's name as gethostname gives it, asked for once per configuration: a file of
// thousands of DEFAULT slots otherwise asks the system once for each of them.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "qfn/fixed_field.h"

namespace gnxhost {

class HostName {
 public:
  // Copies the name (cut to size - 1 bytes, NUL-terminated) to host and returns 0, or
  // returns gethostname's failure; the system is asked on the first call only.
  int Read(char* host, size_t size) {
    if (!asked_) {
      rc_ = ::gethostname(name_, sizeof name_ - 1);
      asked_ = true;
    }
    if (rc_ != 0 || size == 0) return rc_;
    qfn::CopyToField(host, size, std::string_view(name_, strnlen(name_, sizeof name_)));
    return 0;
  }

 private:
  bool asked_ = false;
  int rc_ = 0;
  char name_[256] = {};
};

}  // namespace gnxhost
