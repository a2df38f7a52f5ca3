// The server engine's own settings (read once, when its process block is built).
#pragma once

#include "qfn/settings.h"

namespace qrp {

// Seconds a who-are-you callback waits for a sender that does not answer.
inline constexpr qfn::IntSetting kCallbackTimeout{
    "QRPS_CALLBACK_TIMEOUT", 3, 1, 60,
    "seconds a who-are-you callback waits for its sender's answer"};
// Percentage of the listen maximum that may wait in callbacks at once.
inline constexpr qfn::IntSetting kCallbackShare{
    "QRPS_CALLBACK_SHARE", 50, 1, 90,
    "percentage of the listen maximum that may wait in who-are-you callbacks at once"};

}  // namespace qrp
