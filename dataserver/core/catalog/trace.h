// Trace of the catalog and the trie cache: every line through the basic-services trace
// under the component "QLB", one trace block per call site; error and notice records go
// through the base services' error and notice traces.
#pragma once

#include <cstdint>

#include "qbscore/qbstr.h"
#include "qfn/ras1.h"

// The trace block of the call site (a static of the enclosing function).
#define CAT_TRACE_BLOCK_                                                  \
  __extension__({                                                         \
    static RAS1_EPB cat_trace_block_ = {__func__, __FILE__, "QLB", 0, 0}; \
    &cat_trace_block_;                                                    \
  })

// One trace line when the call site's level has any of bits.
#define CAT_TRACE(bits, ...)                                                                    \
  do {                                                                                          \
    RAS1_EPB* cat_block_ = CAT_TRACE_BLOCK_;                                                    \
    if (::qfn::RAS1_Level(cat_block_) & (bits)) RAS1_Printf(cat_block_, __LINE__, __VA_ARGS__); \
  } while (0)

// True when the call site's level has any of bits (for traces that need work first).
#define CAT_TRACING(bits) ((::qfn::RAS1_Level(CAT_TRACE_BLOCK_) & (bits)) != 0)

// An error record and a notice record of the base services.
#define CAT_ERROR(...) qbstrerr(CAT_TRACE_BLOCK_, __LINE__, __VA_ARGS__)
#define CAT_NOTICE(level, ...) qbstrnot(CAT_TRACE_BLOCK_, __LINE__, (level), __VA_ARGS__)
