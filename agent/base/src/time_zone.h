// Internal: the time-zone lock that the set-up initialises.
#pragma once

namespace qgn_detail {
void InitTimeZoneLock();
}
