// Which shared objects the test process has loaded: for checks that a library is loaded
// only when a call needs it.
#pragma once

#include <link.h>

#include <cstring>

namespace qtest {

// True when a loaded object's path contains file.
inline bool IsLoaded(const char* file) {
  auto seen = [](dl_phdr_info* info, size_t, void* wanted) {
    return std::strstr(info->dlpi_name, static_cast<const char*>(wanted)) != nullptr ? 1 : 0;
  };
  return dl_iterate_phdr(seen, const_cast<char*>(file)) != 0;
}

}  // namespace qtest
