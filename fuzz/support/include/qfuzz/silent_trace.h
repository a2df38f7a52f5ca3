// Fuzz entries run millions of inputs: the trace lines those inputs would write are
// thrown away, so that a run measures the decoders and not the trace file.
#pragma once

#include <cstddef>

#include "qfn/ras1.h"

namespace qfuzz {

// Sends the basic-services trace nowhere for the rest of the process. Entries call it
// before their first input; calls after the first do nothing.
inline void SilenceTrace() {
  static const bool silenced = [] {
    RAS1_SetWriter([](void*, const char*, size_t) {}, nullptr);
    return true;
  }();
  (void)silenced;
}

}  // namespace qfuzz
