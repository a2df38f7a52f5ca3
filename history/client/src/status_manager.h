// The export status manager: one status record per table, roll-off counting for
// ordinary tables, batch timers for pure-event tables, and the queue of export
// requests that the single export thread of the process works through in order.
#pragma once

#include <cstdint>
#include <string>

#include "qyslink/qyslink.h"

namespace qyslink {

inline constexpr uint32_t kNoStatusRecord = 90;
inline constexpr int32_t kBatchWait = 1800;
inline constexpr int32_t kBatchWaitDebug = 300;

void initStatusMgr();
bool StatusMgrPresent();
uint32_t exportHistoryStatus(uint32_t trigger, const QYS_ExportParms* parms, int* out);
uint32_t exportHistoryStatusEVT(uint32_t newRows, uint32_t trigger, const QYS_ExportParms* parms,
                                int* out);
uint32_t exportHistoryStart(const char* table);
uint32_t exportHistoryFinish(const char* table, uint32_t status);
uint32_t eventTimerExpired(const char* table);
// Stops the export thread and waits a bounded time for it to end.
void QYS_stopStatusMgr();

// For tests: a table's record (found false when none) and the queue length.
struct StatusSnapshot {
  bool found = false;
  int16_t exportState = 0;
  uint32_t exportStatus = 0;
  uint32_t rolloffCounter = 0;
  uint32_t rolloffTrigger = 0;
  uint32_t batchRows = 0;
  bool timerRunning = false;
};
StatusSnapshot InspectStatus(const char* table);
int32_t QueuedRequests();

}  // namespace qyslink
