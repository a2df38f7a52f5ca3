// Settings of the deploy tool.
#pragma once

#include "qfn/settings.h"

namespace jredeploy {

inline constexpr qfn::IntSetting kUninstallTimeout{
    "JREDEPLOY_UNINSTALL_TIMEOUT", 1800, 1, 86400,
    "seconds the runtime's own uninstaller may run before its process group is ended"};
inline constexpr qfn::IntSetting kExpansionRatio{
    "JREDEPLOY_EXPANSION_RATIO", 64, 1, 100000,
    "most bytes the cabinet's files may hold, as a multiple of the cabinet's size (1 MiB at "
    "least); a cabinet that holds more is not expanded"};

}  // namespace jredeploy
