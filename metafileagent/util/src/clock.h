// The clock behind the library's current-time routines (xdpudp::SetClock replaces it).
#pragma once

#include <ctime>

namespace xdpudp::internal {
struct timespec Now();
}  // namespace xdpudp::internal
