// Internal: the time-zone lock that the set-up initialises.
#pragma once

#include <cstdint>

namespace qgn_detail {
void InitTimeZoneLock();
// The offset as last computed, without a re-check.
int32_t StoredOffset();
}
