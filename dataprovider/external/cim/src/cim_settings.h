// The CIM data sources' own settings.
#pragma once

#include "qfn/settings.h"

namespace gnxhost::cim {

inline constexpr qfn::TextSetting kLockAccess{
    "GNX_DP_LOCK_CIM_ACCESS", nullptr, "YES: every CIM-XML exchange of the process runs alone"};
inline constexpr qfn::TextSetting kLocalAuthDirectory{
    "GNX_DP_CIM_LOCAL_AUTH_DIR", "/tmp",
    "the only directory whose files a local-authentication challenge may name"};

// Widths of the authentication texts; longer ones are refused before anything is sent.
inline constexpr size_t kUserWidth = 63;
inline constexpr size_t kCredentialsWidth = 63;
inline constexpr size_t kAuthorizationWidth = 255;
// Largest challenge file read in local authentication.
inline constexpr size_t kChallengeFileMax = 4096;

}  // namespace gnxhost::cim
