// Fuzz entry of the operand of the host command "SET STATS", as an operator types it:
// read only within the length given (the input is copied to storage of exactly that
// length), and the statistics switch is never anything but 0 or 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qlbcore/probe.h"
#include "qlbcore/sql1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A context block of the process holding a service vector, as the host's start leaves it.
  static std::vector<void*> block(SQL1_CONTEXT_SLOTS, nullptr);
  static PRB11_ServiceVector vector{};
  vector.statistics = &vector.statisticsSwitch;
  block[SQL1_SLOT_PROBE_SERVICES] = &vector;
  *_ctx1ab = block.data();
  vector.statisticsSwitch = size > 0 ? data[0] & 1 : 0;
  std::vector<char> operand(data, data + size);
  if (PRB1_StatsCommand(operand.empty() ? nullptr : operand.data(),
                        static_cast<int32_t>(operand.size())) != 0)
    std::abort();
  if (vector.statisticsSwitch != 0 && vector.statisticsSwitch != 1) std::abort();
  *_ctx1ab = nullptr;
  return 0;
}
