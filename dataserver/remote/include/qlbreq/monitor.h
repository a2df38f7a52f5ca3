// The path monitor: one task of the requester wakes at each registration's interval, pings
// its path (or every path of the process) and tells the owner of a failed path through
// the registration's notification record (155, with the path's name in the buffer the
// record's parameter names), and once more with 1008 when the registration is terminated.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qlbcore/global_store.h"
#include "qlbcore/sql1.h"

extern "C" {

inline constexpr int32_t SQL1_MONITOR_PATH_FAILED = 155;
inline constexpr int32_t SQL1_MONITOR_TERMINATED = 1008;
inline constexpr int32_t SQL1_MONITOR_NO_THREAD = 609;
inline constexpr int32_t SQL1_MONITOR_BACK_OFF = 864000;  // seconds after a one-path ping failed
inline constexpr uint32_t SQL1_MONITOR_NAME_SIZE = 128;

// A registration: its sequence number (not written) and its entry.
struct SQL1_MONITOR_HANDLE {
  uint32_t sequence;
  void* entry;
};

// path null: every path of the process. interval: seconds, above 0 (else 1 and nothing is
// registered). notification: a record of the request base's local form (117 bytes), copied.
// 0, the storage manager's status, 609, or 1002 for an abend.
int32_t SQL1_MonitorPath(const SQL1_HANDLE* path, int32_t interval,
                         const unsigned char* notification, uint32_t value,
                         SQL1_MONITOR_HANDLE* handle);
// Acts only on a registration that is still listed; always 0.
int32_t SQL1_TerminateMonitor(uint32_t sequence, void* entry);

}  // extern "C"

namespace qlbreq {

// The clock the monitor's wake-ups come from: the real one unless a test puts its own.
class MonitorClock {
 public:
  virtual ~MonitorClock() = default;
  // Seconds, as the base library's time call counts them.
  virtual int64_t Now() = 0;
  // Waits on condition (lock held) until the clock reaches deadline or the condition is
  // signalled; it may return early, the caller looks again.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                         int64_t deadline) = 0;
};

// The clock of monitors started from now on (null: the real one). The caller keeps it alive
// until the requester has terminated.
void UseMonitorClock(MonitorClock* clock);

// Stops the monitor task of the store and frees its registrations; the requester's
// termination calls it.
void StopPathMonitor(SQL1_GlobalStore* store);

}  // namespace qlbreq
