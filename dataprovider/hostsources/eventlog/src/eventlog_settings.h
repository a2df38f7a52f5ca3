// The settings of the event-log groups, in one table.
#pragma once

#include "qfn/settings.h"

namespace gnxhost::eventlog_settings {

inline constexpr qfn::TextSetting kGetAllEntriesFirstTime{
    "GNX_NT_EVENT_LOG_GET_ALL_ENTRIES_FIRST_TIME", nullptr,
    "unset or starting with Y: the first collection reports every record already in a log; else "
    "only new ones"};

}  // namespace gnxhost::eventlog_settings
