// Trace helpers of the library: every exported call opens with
// NLS2_TRACE_FUNCTION() and writes its lines with NLS2_TRACE.
#pragma once

#include "qfn/ras1.h"

namespace qlctext {
inline constexpr uint32_t kTraceDetail = 0x10;
inline constexpr uint32_t kTraceError = 0x80;
}  // namespace qlctext

#define NLS2_TRACE_FUNCTION() RAS1_FUNCTION("QLCTEXT")

// A trace line under the level bits, inside a traced function.
#define NLS2_TRACE(bits, ...)                                              \
  do {                                                                     \
    if (RAS1_LEVEL() & (bits)) RAS1_Printf(&RAS1__EPB_, __LINE__, __VA_ARGS__); \
  } while (0)
