// A probe's sample row, copied into the host's row buffer with every column translated
// from the request's code page into UTF-8.
#pragma once

#include <cstdint>

#include "qlbcore/probe.h"

namespace qlbcore::probes {

// Checks the column table against the row first: any column outside the row (or a 1018
// column too short for its length field) gives 1022 and leaves the buffer as it was.
// Otherwise 0, 59 (a value cut) or 1022 (a failed translation).
int32_t TranslateRow(const PRB1_RequestContext& context, const unsigned char* row);

}  // namespace qlbcore::probes
