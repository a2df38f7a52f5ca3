// Trace of the base services: every line goes through the basic-services
// trace under the component "QBS", with one trace block per call site so that
// units and functions can be selected by the trace settings.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qfn/ras1.h"

namespace qbs {

// Level bits of the basic-services trace.
enum TraceLevel : uint32_t {
  kTraceDetail = RAS1_DETAIL,
  kTraceReport = RAS1_REPORT,
  kTraceOutput = RAS1_OUTPUT,
  kTraceInput = RAS1_INPUT,
  kTraceFlow = RAS1_FLOW,
  kTraceEntry = RAS1_ENTRYEXIT,
  kTraceError = RAS1_ERROR,
  kTraceState = RAS1_STATE,
};

}  // namespace qbs

// The trace block of the call site (a static of the enclosing function).
#define QBS_TRACE_BLOCK_                                              \
  __extension__({                                                     \
    static RAS1_EPB qbs_trace_block_ = {__func__, __FILE__, "QBS", 0, 0}; \
    &qbs_trace_block_;                                                \
  })

// True when the call site's trace has any of the level bits.
#define QBS_TRACE_ON(level) ((RAS1_Sync(QBS_TRACE_BLOCK_) & (level)) != 0)

// One formatted line under the level bits.
#define QBS_TRACE(level, ...)                                           \
  do {                                                                  \
    RAS1_EPB* qbs_block_ = QBS_TRACE_BLOCK_;                            \
    if (RAS1_Sync(qbs_block_) & (level)) RAS1_Printf(qbs_block_, __LINE__, __VA_ARGS__); \
  } while (0)

// A titled hex dump under the level bits.
#define QBS_TRACE_DUMP(level, title, address, length)                                  \
  do {                                                                                 \
    RAS1_EPB* qbs_block_ = QBS_TRACE_BLOCK_;                                           \
    if (RAS1_Sync(qbs_block_) & (level)) RAS1_Dump(qbs_block_, __LINE__, address, length, title); \
  } while (0)
