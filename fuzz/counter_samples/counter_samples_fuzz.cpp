// Fuzz entry of the sample description parser: the input holds the eight texts a client
// describes a sample with, separated by newlines (a missing text is absent).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  size_t at = 0;
  while (texts.size() < 8 && at <= input.size()) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    texts.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  const char* pointers[8] = {};
  for (size_t i = 0; i < texts.size(); ++i) pointers[i] = texts[i].c_str();
  qwdc::CSample sample(1);
  if (sample.ProcessRawSampleDescription(pointers) != qwdc::S_OK) return 0;
  const auto& description = sample.description();
  // Whatever was accepted lies inside the row.
  for (const auto& column : description.counters)
    if (column.offset < 0 || column.length < 0 ||
        static_cast<int64_t>(column.offset) + column.length > description.rowSize)
      abort();
  for (const auto& column : description.extras)
    if (column.offset < 0 || column.length < 0 ||
        static_cast<int64_t>(column.offset) + column.length > description.rowSize)
      abort();
  sample.AddRawItem(texts.empty() ? "" : texts[0].c_str(), data, static_cast<uint32_t>(size));
  if (sample.AddRawItem("more", data, 1) != qwdc::E_FAIL) abort();
  return 0;
}
