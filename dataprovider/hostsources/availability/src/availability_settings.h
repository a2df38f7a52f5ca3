// Settings of the availability source.
#pragma once

#include <cstdint>

#include "qfn/settings.h"

namespace gnxhost {

// Read as text: a number above the floor is used; anything else (a number at or below
// the floor, or not a number) gives the floor.
inline constexpr qfn::TextSetting kPingTimeout{
    "GNX_DP_PING_TIMEOUT", nullptr,
    "seconds a functionality test may run (default 30; 10 or less, or not a number, gives 10)"};
inline constexpr int32_t kPingTimeoutDefault = 30;
inline constexpr int32_t kPingTimeoutFloor = 10;

}  // namespace gnxhost
