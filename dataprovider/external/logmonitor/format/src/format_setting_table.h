// The settings of the format configuration read from the process environment.
#pragma once

#include "qfn/settings.h"

namespace gnxhost {

// The host name written for LABEL slots.
inline constexpr qfn::TextSetting kVexoHostname{"VEXO_HOSTNAME", nullptr,
                                                "host name written into the events of LABEL slots"};

}  // namespace gnxhost
