// The script provider's settings, one table, read through the typed reader from the
// engine's own environment (QAV0_GetEnv: the process settings, then what QAV0_PutEnv gave).
#pragma once

#include "qfn/settings.h"
#include "xdpudp/storage.h"

namespace xdpudp::settings {

inline constexpr qfn::TextSetting kScriptExistWait{
    "QAVP_DP_SCRIPT_EXIST_WAIT", "Y",
    "N: a script source whose script cannot be opened does not wait for it"};
inline constexpr qfn::IntSetting kScriptScanDelay{
    "QAVP_SCAN_DELAY_CYCLES", 30, 1, 86400,
    "seconds between two attempts to open a missing script"};
inline constexpr qfn::TextSetting kScriptPath{
    "QAVP_SCRIPT_PATH", nullptr,
    "set: the metafile parser placed scripts below it; no scripts-directory search"};
inline constexpr qfn::TextSetting kWorkPath{
    "QAV_WORK_PATH", nullptr, "directory beside which the scripts directory is looked for"};
inline constexpr qfn::TextSetting kScriptMetaPath{
    "QAVP_META_PATH", nullptr, "used in place of QAV_WORK_PATH when that is not set"};
inline constexpr qfn::TextSetting kScriptLogExitCodes{
    "QAVP_SCRIPT_LOG_EXITCODES", "Y",
    "N: no provider-log message for a script's non-zero exit code"};

}  // namespace xdpudp::settings

namespace xdpudp {

inline const char* ScriptSetting(const qfn::TextSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}
inline int64_t ScriptSetting(const qfn::IntSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}

}  // namespace xdpudp
