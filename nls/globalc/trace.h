// Trace helpers of the library: every exported call opens with
// NLS1_TRACE_FUNCTION() and writes its lines with NLS1_TRACE.
#pragma once

#include "qfn/ras1.h"

namespace qlc {
inline constexpr uint32_t kTraceKinds = 0x08;
inline constexpr uint32_t kTraceDetail = 0x10;
inline constexpr uint32_t kTraceError = 0x80;
inline constexpr uint32_t kTraceStart = 0x100;
}  // namespace qlc

#define NLS1_TRACE_FUNCTION() RAS1_FUNCTION("QLC")

#define NLS1_TRACE(bits, ...)                                              \
  do {                                                                     \
    if (RAS1_LEVEL() & (bits)) RAS1_Printf(&RAS1__EPB_, __LINE__, __VA_ARGS__); \
  } while (0)
