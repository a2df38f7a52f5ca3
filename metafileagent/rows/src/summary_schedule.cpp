// When the scheduler writes a summary interval by the clock, and the reset of a source's
// interval at its dp_offline.
#include "xdpudp/summary_schedule.h"

#include "rows_trace.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"
#include "xdpudp/summary_tables.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB schedule_trace = {"summary_schedule", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kSecondsPerHour = 3600;
constexpr int64_t kLateScanSeconds = 15;  // below this the next pass is close enough

// A forced interval ends at the top of the hour when it divides the hour.
bool ResyncsAtTopOfHour(const SummaryManagementBlock* block) {
  int interval = block->SummaryInterval;
  return interval > 60 && interval <= kSecondsPerHour && kSecondsPerHour % interval == 0;
}

// Force mode: the seconds since the forced interval began, or past the interval when it
// is to end now (top of the hour, or the next pass would overshoot its end by more than
// this one falls short of it).
int64_t ForcedElapsed(SummaryManagementBlock* block, time_t now, int64_t scanInterval) {
  int64_t interval = block->SummaryInterval;
  int64_t elapsed = now - block->ForceSummaryStart;
  struct tm local {};
  localtime_r(&now, &local);
  if (local.tm_min == 0 && ResyncsAtTopOfHour(block)) {
    if (local.tm_hour != block->LastResyncHour) {
      block->LastResyncHour = static_cast<int16_t>(local.tm_hour);
      ROWS_DETAIL(schedule_trace, "Top of the hour\n");
      return interval + 1;
    }
    ROWS_DETAIL(schedule_trace, "Note: Not resynching again at %d o'clock\n", local.tm_hour);
    return elapsed;
  }
  if (scanInterval > kLateScanSeconds) {
    int64_t remaining = interval - elapsed;
    int64_t after = elapsed + scanInterval - interval;
    if (remaining > 0 && after > 0 && after > remaining && remaining * 5 < interval)
      return interval + 1;
  }
  return elapsed;
}

}  // namespace

namespace xdpudp {

bool RequestSummaryIfDue(SourceEntry* source, time_t now, int64_t scanInterval) {
  if (source == nullptr || source->SMB == nullptr) return false;
  SummaryManagementBlock* block = source->SMB;
  BSS1_GetLock(&block->SummaryLock);
  bool force = block->SummaryForceMode != 0;
  // A forced interval begins when the scheduler first sees it, and again after each
  // output (which sets the start back to 0), so it ends one interval later.
  if (force && block->ForceSummaryStart == 0) block->ForceSummaryStart = now;
  bool due = false;
  if ((block->LastUpdateTime > 0 || force) && source->EndBatchSummary == 0) {
    int64_t elapsed = 0;
    if (force)
      elapsed = ForcedElapsed(block, now, scanInterval);
    else if (block->LastUpdateTime > 0)
      elapsed = now - block->LastUpdateTime;
    due = QAVP_CheckSourceState(source, QAVP_Ready) == 0 && elapsed != 0 &&
          (elapsed >= block->SummaryInterval ||
           (block->SummaryBatchMode != 0 && elapsed >= kSummaryCheckSeconds));
    if (due) source->EndBatchSummary = 1;
  }
  BSS1_ReleaseLock(&block->SummaryLock);
  return due;
}

void ResetSummaryInterval(SourceEntry* source) {
  if (source == nullptr || source->SMB == nullptr) return;
  SummaryManagementBlock* block = source->SMB;
  BSS1_GetLock(&source->SourceSummaryUpdateLock);
  BSS1_GetLock(&block->SummaryLock);
  block->ArrayDataSize = 0;
  block->ArraySize = 0;
  block->LastUpdateTime = 0;
  block->ForceSummaryStart = 0;
  block->SummaryForceMode = 0;
  QAV0_FreeStorage(&block->SummaryArray);
  source->EndBatchSummary = 0;
  BSS1_ReleaseLock(&block->SummaryLock);
  BSS1_ReleaseLock(&source->SourceSummaryUpdateLock);
}

}  // namespace xdpudp
