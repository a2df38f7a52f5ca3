// The settings of the data provider's query classes, read through the typed reader.
#pragma once

#include <cstdint>
#include <string>

#include "qfn/settings.h"

namespace gnxhost::settings {

inline constexpr qfn::IntSetting kCacheTimeToLive{
    "GNX_DP_CACHE_TTL", 30, 1, INT32_MAX,
    "seconds a query class's collected rows serve requests (at least 1)", qfn::OutOfRange::kClamp};
inline constexpr qfn::IntSetting kActionTimeout{
    "GNX_DP_ACTION_TIMEOUT", 20, INT32_MIN, INT32_MAX,
    "seconds a take-action script may run before its action times out (at least 10)"};
inline constexpr qfn::IntSetting kPureEventCacheSize{
    "GNX_PURE_EVENT_CACHE_SIZE", 100, INT32_MIN, INT32_MAX,
    "event rows a pure-event table keeps for its requests (0 or less: none)"};

// GNX_<group>_REFRESH_INTERVAL: the group's own refresh interval in seconds (0: none).
int32_t groupRefreshInterval(const char* group, bool* is_set);
// GNX_<GROUP>_AGGREGATE_RESULTS (upper case): new rows merge into the current ones when
// the value begins with 'y' or 'Y'.
bool groupAggregates(const char* group, std::string* variable);

}  // namespace gnxhost::settings
