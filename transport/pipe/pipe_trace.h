// Trace of the pipe layer: one trace block per source file, lines written
// only under the level bits each call names.
#pragma once

#include "qfn/ras1.h"
#include "qtr/status.h"

#define QTRP_TRACE_UNIT() \
  [[maybe_unused]] static RAS1_EPB qtrp_unit_ = {"pipe layer", __FILE__, "QTR", 0, 0}

#define QTRP_TRACED(bits) ((RAS1_Sync(&qtrp_unit_) & (bits)) == (bits))

#define QTRP_TRACE(bits, ...)                                               \
  do {                                                                      \
    if (QTRP_TRACED(bits)) RAS1_Printf(&qtrp_unit_, __LINE__, __VA_ARGS__); \
  } while (0)

#define QTRP_DUMP(bits, data, length, title)                                         \
  do {                                                                               \
    if (QTRP_TRACED(bits)) RAS1_Dump(&qtrp_unit_, __LINE__, data, length, title);    \
  } while (0)

// A message of the layers above may hold a secret: its length is traced, its bytes not.
#define QTRP_DUMP_PAYLOAD(bits, data, length, title)                                       \
  do {                                                                                     \
    if (QTRP_TRACED(bits)) RAS1_DumpHeader(&qtrp_unit_, __LINE__, data, length, 0, title); \
  } while (0)
