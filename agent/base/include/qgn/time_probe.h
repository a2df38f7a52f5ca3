// The row of the local and UTC time tables.
#pragma once

#include <cstddef>
#include <ctime>

inline constexpr size_t QGN_TIME_PROBE_ROW = 112;

// Fills the row from the current time, in local time (utc 0) or UTC. Returns 0.
int QGN_SetTimeProbeData(char* row, int utc);
// The same for a given time.
int QGN_FillTimeProbeRow(char* row, time_t when, int utc);
