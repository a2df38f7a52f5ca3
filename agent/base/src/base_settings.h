// The settings of the agent framework base.
#pragma once

#include <cstdint>

#include "qgn/settings.h"

namespace qgn_base_settings {

inline constexpr qfn::TextSetting kDumpData{"NOVEM_DUMP_DATA", "N",
                                            "Y: requests and rows are dumped to the trace"};
inline constexpr qfn::IntSetting kDumpMaxRows{"NOVEM_DUMP_MAX_ROWS", 5, INT32_MIN, INT32_MAX,
                                              "how many rows of a sample a dump shows"};
inline constexpr qfn::IntSetting kMaxMessageHistory{"VEXO_MAX_MESG_HIST", 25, INT32_MIN, INT32_MAX,
                                                    "how many messages the message table keeps"};
inline constexpr qfn::IntSetting kDaylightAdjustHour{
    "NOVEM_DAYLIGHT_ADJUST_HOUR", 2, INT32_MIN, INT32_MAX,
    "hour of the day at which the time-zone offset is recomputed"};
inline constexpr qfn::TextSetting kThresholds{
    "VEXO_THRESHOLDS", nullptr,
    "threshold-override file; when set, the override library is loaded"};

}  // namespace qgn_base_settings
