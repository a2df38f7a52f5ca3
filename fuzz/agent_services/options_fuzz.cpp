// Fuzz entry of the warehouse option of history requests: the input is the instruction
// text from the "(" after WAREHOUSE on, as a monitoring server may send it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qgn/warehouse_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  WarehouseOptions options;
  if (ParseWarehouseOptions(text.c_str(), 1766000000, &options) == 0) {
    // A parsed option keeps at most 128 bytes, and a phase below its trigger.
    if (options.parms == nullptr || strlen(options.parms.get()) > 128) abort();
    if (options.trigger != 0 && options.counter >= options.trigger) abort();
    if (options.trigger == 0 && options.counter != 0) abort();
  }
  return 0;
}
