// The post provider's settings and trace lines.
#pragma once

#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "xdpudp/storage.h"

// The level is tested before the call, so the arguments are evaluated only when the block traces
// errors: keep side effects out of them. The do/while (0) makes the macro one statement, which an
// unbraced if with an else can hold.
#define POST_ERROR(block, ...)                                                                  \
  do {                                                                                          \
    if (::qfn::RAS1_Level(&(block)) & RAS1_ERROR) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)
#define POST_DETAIL(block, ...)                                                                  \
  do {                                                                                           \
    if (::qfn::RAS1_Level(&(block)) & RAS1_DETAIL) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)

namespace xdpudp::settings {

// PostServerPort takes a value above 0 as the port itself, so an explicit 0 acts like no setting
// and leads to the computed port.
inline constexpr qfn::IntSetting kPostPort{"QAVP_POST_DP_PORT", 0, 0, 65535,
                                           "port of the post server; unset: 7575 + DP_PORT_OFFSET"};
// With the null default QAVP_PostListenService skips ApplyPostCategoryChanges.
inline constexpr qfn::TextSetting kPostCategory{
    "QAVP_POST_CATEGORY", nullptr,
    "changes to the post categories: L=text items separated by commas, L= frees L"};
inline constexpr qfn::TextSetting kPostApplName{"QAVP_POST_APPL_NAME", "VUD",
                                                "name of the built-in post application"};
inline constexpr qfn::TextSetting kPostGroupName{"QAVP_POST_GROUP_NAME", "dpPost",
                                                 "name of the built-in post table"};
// Held as text, unlike kPostPort, so no numeric range is declared for it here.
inline constexpr qfn::TextSetting kPostApplTTL{
    "QAVP_POST_APPL_TTL", "3600", "time to live of the built-in post table, in seconds"};

// The setting as the engine's environment has it.
inline const char* ReadPostSetting(const qfn::TextSetting& setting) {
  return qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
}

}  // namespace xdpudp::settings
