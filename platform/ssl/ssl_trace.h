// Trace of the SSL module. Each source file declares one trace block with
// QTRBE_TRACE_UNIT(); reasons come from OpenSSL's error queue, never from data.
#pragma once

#include <string>

#include "qfn/ras1.h"

#define QTRBE_TRACE_UNIT() \
  [[maybe_unused]] static RAS1_EPB qtrbe_unit_ = {"ssl module", __FILE__, "QTRBE", 0, 0}

#define QTRBE_TRACE(bits, ...)                          \
  do {                                                  \
    if (::qfn::RAS1_Level(&qtrbe_unit_) & (bits))       \
      RAS1_Printf(&qtrbe_unit_, __LINE__, __VA_ARGS__); \
  } while (0)

namespace qtrbe {

// OpenSSL's reasons for the last failure of this thread, joined by "; ", and the queue
// emptied; "no reason given" when the queue is empty.
std::string OpenSslReason();

}  // namespace qtrbe
