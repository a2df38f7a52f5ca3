// Fuzz entry of the database exporter's route parameters: arbitrary bytes as the counted
// strings of an export request (a 32-bit little-endian length, then its bytes). Lengths
// beyond the request are refused; nothing is read outside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "qfuzz/silent_trace.h"
#include "qysdb/db_exporter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  JQExporterParameters parameters;
  JQDBExporter exporter(&parameters);
  // An exact copy, so that a read past the end is seen.
  std::unique_ptr<uint8_t[]> request(new uint8_t[size]);
  if (size > 0) std::memcpy(request.get(), data, size);
  exporter.extractRouteParameters(request.get(), size);
  return 0;
}
