// The settings of the SNMP polling source.
#pragma once

#include "qfn/settings.h"

namespace gnxhost::poll_settings {

// How far one collection cycle of a table group may go. An agent whose table never ends
// (a broken ifTable that answers every row with the next one) must not hold the group's
// thread, nor grow its rows, for ever: the cycle ends with the rows it has and a status.
// The defaults leave room for the largest tables a routing or switching agent serves.
inline constexpr qfn::IntSetting kMaxRows{"GNX_SNMP_MAX_ROWS", 100000, 1, 10000000,
                                          "rows one collection cycle of a table group takes"};
inline constexpr qfn::IntSetting kMaxSteps{
    "GNX_SNMP_MAX_STEPS", 200000, 1, 20000000,
    "GetNext requests one collection cycle of a table group sends"};
inline constexpr qfn::IntSetting kCycleSeconds{
    "GNX_SNMP_CYCLE_TIMEOUT", 600, 1, 86400,
    "seconds one collection cycle of a table group may take"};

}  // namespace gnxhost::poll_settings
