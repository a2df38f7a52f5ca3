// Fuzz entry of the logon table's line parser: the input is one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "logon/logon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto entry = qlogon::ParseTableLine(line)) {
    if (entry->hash.size() != 32 || entry->salt.empty() || entry->iterations == 0) abort();
  }
  return 0;
}
