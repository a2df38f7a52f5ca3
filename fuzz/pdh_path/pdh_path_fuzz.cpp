// Fuzz entry of the counter path parser: the input is one path in UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/counter_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  if (auto parts = qpdh::ParseCounterPath(path)) {
    if (parts->object.empty() || parts->counter.empty()) abort();
    size_t total = parts->machine.size() + parts->object.size() + parts->counter.size() +
                   (parts->instance ? parts->instance->size() : 0);
    if (total > size) abort();
  }
  return 0;
}
