// The driver's settings table.
#pragma once

#include "qfn/settings.h"

namespace qlbtool {

// In seconds, 3600 is one hour and 31536000 is 365 days of 86400. An inline constexpr object has
// one definition program-wide, so sources that include the header share it.
inline constexpr qfn::IntSetting kNotifyTimeout{
    "QLBTOOL_NOTIFY_TIMEOUT", 3600, 1, 31536000,
    "seconds a request waits for its notification when no $SUPPRESS timeout is given"};
inline constexpr qfn::TextSetting kSnaNetworkId{"QLBTOOL_SNA_NETID", "QNETWORK",
                                                "default SNA network name of the path dialogue"};
// The leading '#' belongs to the value, so code that reads the setting receives it together with
// the loopback address.
inline constexpr qfn::TextSetting kDefaultHost{"QLBTOOL_DEFAULT_HOST", "#127.0.0.1",
                                               "default host of the path dialogue's ip prompt"};
inline constexpr qfn::TextSetting kExampleLu1{"QLBTOOL_LU_EXAMPLE1", "QLU00001",
                                              "first example LU name of the dialogue's LU prompt"};
inline constexpr qfn::TextSetting kExampleLu2{"QLBTOOL_LU_EXAMPLE2", "QLU00002",
                                              "second example LU name of the dialogue's LU prompt"};

}  // namespace qlbtool
