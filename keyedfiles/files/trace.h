// Trace of the keyed file store: every line goes through the basic-services trace under
// the component "QBSFILES", one trace block per call site; error and notice records go
// through the base services' error and notice traces.
#pragma once

#include <cstdint>

#include "qbscore/qbstr.h"
#include "qfn/ras1.h"

namespace qbsfiles {

// The level bits the store's lines are written under.
inline constexpr uint32_t kLevelNodes = RAS1_DETAIL;  // blocks got, nodes and searches (bit 1)
inline constexpr uint32_t kLevelSteps = RAS1_INPUT;   // positioning, joins, repairs (bit 8)
inline constexpr uint32_t kLevelDetail = RAS1_FLOW;   // detail lines (bit 16)

}  // namespace qbsfiles

// The trace block of the call site (a static of the enclosing function).
#define KF_TRACE_BLOCK_                                                       \
  __extension__({                                                             \
    static RAS1_EPB kf_trace_block_ = {__func__, __FILE__, "QBSFILES", 0, 0}; \
    &kf_trace_block_;                                                         \
  })

// One trace line when the call site's level has any of bits.
#define KF_TRACE(bits, ...)                                                                   \
  do {                                                                                        \
    RAS1_EPB* kf_block_ = KF_TRACE_BLOCK_;                                                    \
    if (::qfn::RAS1_Level(kf_block_) & (bits)) RAS1_Printf(kf_block_, __LINE__, __VA_ARGS__); \
  } while (0)

// An error record and a notice record of the base services.
#define KF_ERROR(...) qbstrerr(KF_TRACE_BLOCK_, __LINE__, __VA_ARGS__)
#define KF_NOTICE(level, ...) qbstrnot(KF_TRACE_BLOCK_, __LINE__, (level), __VA_ARGS__)
