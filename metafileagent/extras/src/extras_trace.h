// The older build's trace lines: written when the trace level includes errors, or detail.
#pragma once

#include "qfn/ras1.h"

#define QAVENGINE_ERROR(block, ...)                                                             \
  do {                                                                                          \
    if (::qfn::RAS1_Level(&(block)) & RAS1_ERROR) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)

#define QAVENGINE_DETAIL(block, ...)                                                             \
  do {                                                                                           \
    if (::qfn::RAS1_Level(&(block)) & RAS1_DETAIL) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)
