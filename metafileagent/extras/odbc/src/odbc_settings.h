// The ODBC provider's number settings, one table, read through the typed reader from the
// engine's own environment (QAV0_GetEnv): a text that is no number in range is refused
// with a trace and the default used.
#pragma once

#include "qfn/settings.h"
#include "xdpudp/storage.h"

namespace qavengine::odbc::settings {

inline constexpr qfn::IntSetting kMaxRows{
    "QAVP_ODBC_MAX_ROWS", 100, 1, 2147483647,
    "row limit of every ODBC source whose //SOURCE statement gives none"};
// The name is shared with the scheduler, whose idle passes it counts there.
inline constexpr qfn::IntSetting kConnectRetryDelay{
    "QAVP_SCAN_DELAY_CYCLES", 30, 1, 86400, "seconds between two connect attempts of a source"};

inline int64_t Read(const qfn::IntSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}

}  // namespace qavengine::odbc::settings
