// The trace block and classes of the client library.
#pragma once

#include "qfn/ras1.h"

#define CPCI_TRACE_BLOCK() RAS1_DECLARE("CPCI")
#define CPCI_TRACE(bits, ...) RAS1_TRACE(bits, __VA_ARGS__)

namespace cpci::trace {
inline constexpr uint32_t kError = RAS1_ERROR;
inline constexpr uint32_t kDetail = RAS1_DETAIL;
inline constexpr uint32_t kState = RAS1_STATE;
}  // namespace cpci::trace
