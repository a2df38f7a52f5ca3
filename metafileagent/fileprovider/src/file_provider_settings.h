// The file provider's settings, one table, read through the typed reader from the
// engine's own environment (QAV0_GetEnv: the process settings, then what QAV0_PutEnv gave).
#pragma once

#include "qfn/settings.h"
#include "xdpudp/storage.h"

namespace xdpudp::settings {

inline constexpr qfn::TextSetting kFileExistWait{
    "QAVP_DP_FILE_EXIST_WAIT", "Y",
    "N: a FILE source whose directory or file is missing does not wait for it"};
inline constexpr qfn::TextSetting kProcessAllMatchPatternFiles{
    "QAVP_PROCESS_ALL_MATCH_PATTERN_FILES", "N",
    "Y: every file matching a pattern is monitored in turn, not only the best one"};

}  // namespace xdpudp::settings

namespace xdpudp {

// The first letter of the setting's value, as it stands (0 when unset and without default).
inline char FileSettingLetter(const qfn::TextSetting& setting) {
  const char* value = qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
  return value != nullptr ? value[0] : '\0';
}

}  // namespace xdpudp
