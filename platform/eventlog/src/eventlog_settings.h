// The settings of the event-log stand-in, in one table.
#pragma once

#include "qfn/settings.h"

namespace qevt::settings {

inline constexpr qfn::TextSetting kDirectory{
    "QUENDAL_EVENTLOG_DIR", nullptr,
    "directory of the store files (unset: $QUENDAL_HOME/logs/eventlog)"};
// Compared with "NONE" exactly, so "none" would be taken for a socket path.
inline constexpr qfn::TextSetting kSyslog{
    "QUENDAL_EVENTLOG_SYSLOG", "/dev/log",
    "syslog datagram socket the writer mirrors events to; NONE sends nothing"};
// Applies to one log's file, not to all logs together. WriteEvent converts the value to unsigned,
// where a negative one would become a huge limit, so the range has to stay positive. The shift is
// done in 64 bits because 1 << 32 does not fit an int.
inline constexpr qfn::IntSetting kMaxSize{
    "QUENDAL_EVENTLOG_MAX_SIZE", 20 * 1024 * 1024, 4096, int64_t{1} << 32,
    "bytes a store file may reach before its oldest records are dropped"};
inline constexpr qfn::FlagSetting kWrap{
    "QUENDAL_EVENTLOG_WRAP", true,
    "whether a full store file drops its oldest records; N: the log is full and refuses "
    "the write (ERROR_LOG_FILE_FULL)"};
inline constexpr qfn::FlagSetting kNewService{
    "QUENDAL_EVENTLOG_NEW_SERVICE", false,
    "whether this host stands for one that runs the newer event-log service"};

}  // namespace qevt::settings
