// The socket layer's settings read when its anchor is built: one table, read through
// qfn::ReadSetting.
#pragma once

#include <cstdint>

#include "qfn/settings.h"

namespace qtrb {

// 0 means no limit (the largest 32-bit value).
inline constexpr qfn::IntSetting kWaitLimit{"QTRB_WAITLIMIT", 180, 0, UINT32_MAX,
                                            "longest single sleep of a default wait, seconds"};
inline constexpr qfn::TextSetting kNoReuseAddr{
    "QTRB_NOREUSEADDR", nullptr, "set (any value): listening sockets do not reuse addresses"};

}  // namespace qtrb
