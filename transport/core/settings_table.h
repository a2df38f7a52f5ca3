// The transport core's settings: one table, read through qfn::ReadSetting.
#pragma once

#include "qfn/settings.h"

namespace qtr {

// Units of 2 KiB for the service threads' stack, at least 128 and rounded up to a multiple
// of 64; the ceiling keeps the size in bytes within 32 bits.
inline constexpr qfn::IntSetting kThreadStackSize{"QTR_THREADSTACKSIZE=MOVANTA_THREADSTACKSIZE",
                                                  128,
                                                  0,
                                                  2097088,
                                                  "stack of the service threads, units of 2 KiB",
                                                  qfn::OutOfRange::kClamp};

inline constexpr qfn::IntSetting kFreeBuffers{
    "QTR_POOLFREEBUFFERS", 256, 0, 1000000,
    "free buffers a pool keeps beyond its reserve; the rest go back"};

}  // namespace qtr
