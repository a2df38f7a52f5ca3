// The settings of the performance counter source.
#pragma once

#include "qfn/settings.h"

namespace gnxhost::perfmon_settings {

// Only "true" (any case) turns it on; any other text leaves it off.
inline constexpr qfn::TextSetting kAsteriskIsValidInstance{
    "GNX_DP_PERFMON_ASTERISK_IS_VALID_INSTANCE", nullptr,
    "an instance literally named \"*\" is reported like any other"};

}  // namespace gnxhost::perfmon_settings
