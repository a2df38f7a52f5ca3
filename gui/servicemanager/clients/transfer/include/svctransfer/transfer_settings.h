// The support-file transfer's settings.
#pragma once

#include "qfn/settings.h"

namespace svctransfer {

inline constexpr qfn::IntSetting kFtpTimeoutSetting{
    "SVCPANEL_FTP_TIMEOUT", 60, 1, 3600, "seconds each FTP command, its data included, may take"};
inline constexpr qfn::FlagSetting kFtpAllowPlainSetting{
    "SVCPANEL_FTP_ALLOW_PLAIN", false,
    "use a server that refuses TLS in clear (user id and password readable on the way)"};
inline constexpr qfn::TextSetting kFtpCaFileSetting{
    "SVCPANEL_FTP_CA_FILE", nullptr,
    "certificate authorities for the FTP server (else the system's)"};
inline constexpr qfn::IntSetting kFtpPortSetting{"SVCPANEL_FTP_PORT", 21, 1, 65535,
                                                 "the FTP server's port"};

}  // namespace svctransfer
