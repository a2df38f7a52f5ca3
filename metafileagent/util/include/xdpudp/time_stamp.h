// Time stamps of the engine: 16 characters CYYMMDDHHMMSSmmm (C = years since 1900 over
// three digits), whose last three digits count stamps within one second so that stamps
// of one second stay distinct and ascending.
#pragma once

#include <cstdint>
#include <ctime>

#include "xdpudp/exports.h"

// Stamp of the current local time into buffer (17 bytes), or into new storage of 20
// bytes (free with QAV0_FreeStorage) when buffer is null.
XDPUDP_EXPORT char* QAV0_GetQuendalTime(char* buffer);
// The same for the given clock value, broken down as local time.
char* QAV0_ConvertTimeToQuendalTime(const time_t* clock, char* buffer);
// "YYYY/MM/DD hh:mm:ss mmm" of a stamp into output (24 bytes); characters written.
int QAV0_QuendalTimeToString(const char* stamp, char* output);
// Week-day name of a stamp of 1991 to 2009, copied without terminator; its length, or 0.
int QAV0_QuendalTimeToWeekDay(const char* stamp, char* output);
// second * 1000 + milliseconds of the current local time.
int QAV0_GetTimeOfDay();

namespace xdpudp {
// The clock behind the current-time routines, for tests; null restores the system clock.
using Clock = struct timespec (*)();
void SetClock(Clock clock);
// Seconds of that clock (the test clock while one is set), for the library's timed steps.
time_t ClockSeconds();
}  // namespace xdpudp
