// Trace lines of discovery, by class: errors, details and flow.
#pragma once

#include "qfn/ras1.h"

#define QAVS_TRACE(block, bits, ...)                                                        \
  do {                                                                                      \
    if (::qfn::RAS1_Level(&(block)) & (bits)) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)
#define QAVS_ERROR(block, ...) QAVS_TRACE(block, RAS1_ERROR, __VA_ARGS__)
#define QAVS_DETAIL(block, ...) QAVS_TRACE(block, RAS1_DETAIL, __VA_ARGS__)
