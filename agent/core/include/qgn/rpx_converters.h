// The receiving conversions of a start request's thresholds and instructions: from the
// sender's data representation (byte order and character set) into local forms. They
// are installed into the agent interface's stubs when the library loads.
#pragma once

#include <cstdint>

#include "qgn/rpx.h"

// A predicate array (type 1) or filter (types 2 and 3) from the transmitted thresholds;
// null for an empty or unknown kind (an unknown one is written to the operations log).
void Novem_RPX_Thresholds_from_xmit_rep(uint32_t drep, const Novem_RPX_ThresholdsXmit* xmit,
                                        Novem_RPX_Thresholds* local);
void Novem_RPX_Thresholds_free(Novem_RPX_Thresholds* local);

// The instruction text: everything outside N"..." literals converted from the sender's
// character set, the literals (UTF-8) copied as they came. *local is new[]-allocated.
void Novem_RPX_Instructions_from_xmit_rep(uint32_t drep, const Novem_RPX_InstructionsXmit* xmit,
                                          char** local);
void Novem_RPX_Instructions_free(char** local);
