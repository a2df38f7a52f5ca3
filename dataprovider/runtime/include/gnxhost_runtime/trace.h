// Trace classes of the data provider, by meaning, and the macros its functions trace with.
//
// A traced function opens with GNX_TRACE_FUNCTION() (entry and exit lines under the flow
// class) or GNX_TRACE_BLOCK() (no entry and exit lines, for functions run per row), then
// writes with GNX_TRACE(class, format, ...) or GNX_TRACE_ALWAYS(format, ...).
#pragma once

#include <cstdint>

#include "qfn/ras1.h"

namespace gnxhost::trace {
inline constexpr uint32_t kError = RAS1_ERROR;
inline constexpr uint32_t kFlow = RAS1_ENTRYEXIT;  // entry and exit
inline constexpr uint32_t kState = RAS1_STATE;
inline constexpr uint32_t kRowDump = RAS1_OUTPUT;
inline constexpr uint32_t kDetail = RAS1_DETAIL;
}  // namespace gnxhost::trace

#define GNX_TRACE_COMPONENT "GNX"
#define GNX_TRACE_FUNCTION() RAS1_FUNCTION(GNX_TRACE_COMPONENT)
#define GNX_TRACE_BLOCK() RAS1_DECLARE(GNX_TRACE_COMPONENT)
// True when the function's block has any of the class bits on.
#define GNX_TRACE_ON(bits) ((RAS1_Sync(&RAS1__EPB_) & (bits)) != 0)
#define GNX_TRACE(bits, ...) RAS1_TRACE(bits, __VA_ARGS__)
// Written without a level test.
#define GNX_TRACE_ALWAYS(...) RAS1_Printf(&RAS1__EPB_, __LINE__, __VA_ARGS__)
