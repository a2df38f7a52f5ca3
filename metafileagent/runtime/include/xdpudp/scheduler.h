// The provider's background task: wakes at an interval that shortens while there is
// activity and lengthens while there is none, and drives the work that is due by time.
#pragma once

#include <cstdint>

struct ProcessEntry;

namespace xdpudp {

// The scheduler's settings, read once when the task starts.
struct ScanSettings {
  int64_t delayCycles = 30;         // idle passes before the interval doubles
  int64_t maxInterval = 60;         // the interval doubles only below this (seconds)
  int64_t activityDelayCycles = 3;  // activity at which the interval halves
  int64_t tcpOutageWindow = 180;    // upper bound of the interval; 0 or less: none
  bool tcpDisconnectByTtl = true;   // a TCP partner failing the outage test is disconnected
};
ScanSettings ReadScanSettings();

// The interval and the counts it is adapted by.
struct ScanPacing {
  int64_t interval = 1;  // seconds
  int64_t idlePasses = 0;
  int64_t activity = 0;
};

// Adapts the interval at the end of a pass and counts the pass as idle; the seconds the
// task waits before its next pass.
int64_t NextScanInterval(ScanPacing& pacing, const ScanSettings& settings, bool stopping);

// How long a pass waits once the task has been told to end.
inline constexpr int64_t kStoppingPassMs = 100;

}  // namespace xdpudp

// The task routine ("background activity scan"); ends with releasing its entry.
void QAVP_TaskPeriodical(ProcessEntry* entry);
// Checks a host's provider handle: 5 for none, 6 when it holds no anchor, else 0.
int QAVP_DriveDataCollection(void* handle);
