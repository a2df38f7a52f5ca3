// Settings of script attribute groups.
#pragma once

#include "qfn/settings.h"

namespace gnxhost {

// Read as text: a value above the floor is used, any other value (a number at or below
// the floor, or not a number) gives the floor.
inline constexpr qfn::TextSetting kScriptTimeout{
    "GNX_DP_SCRIPT_TIMEOUT", nullptr,
    "seconds a script run may take (default 30; 10 or less, or not a number, gives 10)"};
inline constexpr int32_t kScriptTimeoutDefault = 30;
inline constexpr int32_t kScriptTimeoutFloor = 10;

}  // namespace gnxhost
