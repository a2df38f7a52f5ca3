// Small helpers every source file of the transport core uses: locks,
// once-gates, name matching and trace shorthands.
#pragma once

#include <cstdint>
#include <cstdio>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qtr/status.h"

namespace qtr {

typedef BSS1_Lock Lock;
typedef int32_t OnceGate;

// Holds a basic-services lock for a scope.
class LockGuard {
 public:
  explicit LockGuard(Lock& lock) : lock_(&lock) { BSS1_GetLock(lock_); }
  ~LockGuard() {
    if (held_) BSS1_ReleaseLock(lock_);
  }
  // Gives the lock up before the end of the scope, and takes it again.
  void Release() {
    BSS1_ReleaseLock(lock_);
    held_ = false;
  }
  void Acquire() {
    BSS1_GetLock(lock_);
    held_ = true;
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock* lock_;
  bool held_ = true;
};

// Names of families, protocols, transports and keywords agree when the
// basic-services match routine says so over the given length.
inline bool MatchText(const char* a, const char* b, uint32_t length) {
  return BSS1_Match(a, b, length) == 0;
}

inline constexpr uint32_t kTraceDetail = RAS1_DETAIL;
inline constexpr uint32_t kTraceReport = RAS1_REPORT;
inline constexpr uint32_t kTraceOutput = RAS1_OUTPUT;
inline constexpr uint32_t kTraceInput = RAS1_INPUT;
inline constexpr uint32_t kTraceFlow = RAS1_FLOW;
inline constexpr uint32_t kTraceError = RAS1_ERROR;
inline constexpr uint32_t kTraceState = RAS1_STATE;

// Hex dump with a formatted title.
void TraceDumpf(RAS1_EPB* block, int line, const void* address, uint32_t length,
                const char* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace qtr

// Trace shorthands for a function that starts with TRACE_FUNCTION(): its own
// trace block, entry and exit events under the entry/exit bit.
#define TRACE_FUNCTION() RAS1_FUNCTION("QTR")
// A level still current is read inline, without a call.
#define TraceLevel() ::qfn::RAS1_Level(&RAS1__EPB_)
// True when the level has every bit of `bits`.
#define TraceAll(bits) ((::qfn::RAS1_Level(&RAS1__EPB_) & (bits)) == (bits))
#define TraceBoth(a, b) TraceAll((a) | (b))
#define TracePrintf(line, ...) RAS1_Printf(&RAS1__EPB_, line, __VA_ARGS__)
#define TraceDump(line, address, length, ...) \
  ::qtr::TraceDumpf(&RAS1__EPB_, line, address, length, __VA_ARGS__)
#define TraceCode(line, code) QTR0_Code(&RAS1__EPB_, line, code, 0)
