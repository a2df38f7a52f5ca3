// Settings of the command runner.
#pragma once

#include "qfn/settings.h"

namespace gnxhost {

inline constexpr qfn::IntSetting kCommandOutputLimit{
    "GNX_DP_COMMAND_OUTPUT_MAX", 16 * 1024 * 1024, 16384, 1024 * 1024 * 1024,
    "largest output buffer of one command in bytes; a run whose output needs more fails"};

}  // namespace gnxhost
