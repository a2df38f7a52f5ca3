// Fuzz entry of the counter name dictionary: the input is a "Counter 009" value in
// UTF-16 (little-endian, as the registry gives it), possibly cut or without terminators.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gnxhost_perfmon/index_dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char16_t> value(size / 2);
  for (size_t i = 0; i < value.size(); ++i)
    value[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  gnxhost::IndexDictionary dictionary;
  dictionary.fill(value.data(), value.size());
  // Every pair has a name and a number, so there are at most half as many names as strings.
  if (dictionary.size() > value.size() / 2 + 1) abort();
  dictionary.lookupIndexValue("Process");
  return 0;
}
