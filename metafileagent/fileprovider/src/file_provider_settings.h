// The file provider's settings, one table, read through the typed reader from the
// engine's own environment (QAV0_GetEnv: the process settings, then what QAV0_PutEnv gave).
#pragma once

#include <optional>

#include "qfn/settings.h"
#include "xdpudp/storage.h"

namespace xdpudp::settings {

inline constexpr qfn::TextSetting kFileExistWait{
    "QAVP_DP_FILE_EXIST_WAIT", "Y",
    "N: a FILE source whose directory or file is missing does not wait for it"};
inline constexpr qfn::TextSetting kProcessAllMatchPatternFiles{
    "QAVP_PROCESS_ALL_MATCH_PATTERN_FILES", "N",
    "Y: every file matching a pattern is monitored in turn, not only the best one"};

// Sampling of monitored files. The numbers are read whole; values below their floor are
// replaced and reported by the file server, never refused here.
inline constexpr int64_t kAnyNumber = 2147483647;
inline constexpr qfn::IntSetting kEventFrequency{
    "QAVP_DP_EVENT", 15, -kAnyNumber, kAnyNumber,
    "seconds between samples of a FILE source of an event table; below 1: 15"};
inline constexpr qfn::IntSetting kSampleFactor{
    "QAVP_DP_SAMPLE_FACTOR", 5, -kAnyNumber, kAnyNumber,
    "a sampled table's time to live divided by this is its FILE sources' sample interval"};
inline constexpr qfn::IntSetting kRowPauseIncrement{
    "QAVP_FILE_ROW_PAUSE_INCREMENT", 0, -kAnyNumber, kAnyNumber,
    "a FILE source pauses 10 ms after each this many lines of a sample; unset: never"};
inline constexpr qfn::IntSetting kFileSwitchCheckInterval{
    "QAVP_DP_FILE_SWITCH_CHECK_INTERVAL", 600, -kAnyNumber, kAnyNumber,
    "seconds between new choices of the file a pattern source monitors; below 30: 30"};

}  // namespace xdpudp::settings

namespace xdpudp {

// The first letter of the setting's value, as it stands (0 when unset and without default).
inline char FileSettingLetter(const qfn::TextSetting& setting) {
  const char* value = qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
  return value != nullptr ? value[0] : '\0';
}

// The setting's number when it is set to one, else nothing.
inline std::optional<int64_t> FileSettingNumber(const qfn::IntSetting& setting) {
  const char* text = QAV0_GetEnv(setting.name, nullptr);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return qfn::ParseInteger(text, setting.min, setting.max);
}

}  // namespace xdpudp
