// The seam between the logon check (login.cpp, in libqfn.so) and its PAM conversation
// (login_pam.cpp, the module libqfnpam.so).
#pragma once

// The module's file name, in the directory libqfn.so was loaded from.
inline constexpr char kPamLoginModule[] = "libqfnpam.so";
// The entry the module exports under this name.
inline constexpr char kPamLoginEntry[] = "QFN_PamLogin";

extern "C" {
// An ACF1_STATUS_* value, 0 when PAM accepts user and password for the service (all
// three given, none null).
int QFN_PamLogin(const char* service, const char* user, const char* password);
}
