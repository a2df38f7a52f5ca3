// Fuzz entry of the interface exclusion file: the input is read as the file and, line by
// line, as single lines; the table must keep its 36 types and never exclude outside them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "interface_exclusion.h"
#include "qfuzz/silent_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  qavsnmp::InterfaceExclusions fromFile;
  if (size > 0) {
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (file == nullptr) return 0;
    fromFile.ReadFile(file);
    fclose(file);
  }
  qavsnmp::InterfaceExclusions byLine;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    byLine.ApplyLine(text.substr(start, end - start));
    start = end + 1;
  }
  for (int type : {-1, qavsnmp::kInterfaceTypeCount, 1000})
    if (fromFile.Excluded(type) || byLine.Excluded(type)) std::abort();
  return 0;
}
