// Settings of the program.
#pragma once

#include "qfn/settings.h"

namespace vlx_client {

inline constexpr qfn::IntSetting kScriptTimeout{
    "TRACKFEED_SCRIPT_TIMEOUT", 50, 1, 3600,
    "seconds a script may run before its process group is ended (below the data provider's "
    "collection time-out)"};

}  // namespace vlx_client
