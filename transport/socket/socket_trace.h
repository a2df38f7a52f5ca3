// Trace of the socket layer. Each source file declares one trace block with
// QTRB_TRACE_UNIT(); the macros below write through it under level bits.
#pragma once

#include <cstdint>

#include "qfn/ras1.h"
#include "qtr/status.h"

#define QTRB_TRACE_UNIT() \
  [[maybe_unused]] static RAS1_EPB qtrb_unit_ = {"socket layer", __FILE__, "QTR", 0, 0}

// True when every bit of `bits` is on in the unit's trace level; a level still current is
// read inline, without a call.
#define QTRB_TRACED(bits) ((::qfn::RAS1_Level(&qtrb_unit_) & (bits)) == (bits))

#define QTRB_TRACE(bits, ...)                                               \
  do {                                                                      \
    if (QTRB_TRACED(bits)) RAS1_Printf(&qtrb_unit_, __LINE__, __VA_ARGS__); \
  } while (0)
#define QTRB_TRACE_DETAIL(...) QTRB_TRACE(0x10, __VA_ARGS__)
#define QTRB_DUMP(bits, data, length, title)                                      \
  do {                                                                            \
    if (QTRB_TRACED(bits)) RAS1_Dump(&qtrb_unit_, __LINE__, data, length, title); \
  } while (0)

// Passes a failure through the transport's status routine (with the system
// error as detail) and returns the code.
#define QTRB_CODE(status, error) QTR0_Code(&qtrb_unit_, __LINE__, status, error)
