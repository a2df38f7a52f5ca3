// The remote requester's settings.
#pragma once

#include "qfn/settings.h"

namespace qlbreq::paths {

// No default text: ParseInvalidateSetting treats null as not set.
inline constexpr qfn::TextSetting kInvalidatePathSetting{
    "QLB_INVALIDATE_PATH", nullptr,
    "invalidation of paths to a failing server: a number (user and owner, the number as "
    "limit), Y, UO, U..., O..., A..., another text (off); unset: off"};
inline constexpr qfn::TextSetting kUseEgg1Setting{
    "USE_EGG1_FLAG", nullptr,
    "when set, credentials go scrambled to every server, also to those that take ciphers"};
// The default is 300 seconds, within bounds of 1 second and one day. The 155 lies in the 150 to
// 199 range of IsCommunicationFailure, so a call that runs out of time is handled like a lost
// server.
inline constexpr qfn::IntSetting kCallTimeoutSetting{
    "QLB_CALL_TIMEOUT", 300, 1, 86400,
    "seconds one call to a data server may take in all, whatever the server answers "
    "meanwhile (working answers, reply fragments); a call that reaches it ends as one that "
    "got no answer (155)"};
inline constexpr qfn::TextSetting kIdentityCredentialSetting{
    "QLB_IDENTITY_CREDENTIAL", "WEXHALDO",
    "the name sent as user and password of the identity query before a path is made"};

}  // namespace qlbreq::paths
