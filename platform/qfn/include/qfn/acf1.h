// Logon check over PAM.
//
// The PAM service name is the setting QFN_PAM_SERVICE (default "quendal"). The password is
// never traced.
#pragma once

inline constexpr int ACF1_STATUS_REJECTED = 1;  // user or password not accepted
inline constexpr int ACF1_STATUS_ERROR = 2;     // PAM could not be asked
inline constexpr int ACF1_STATUS_BADARG = 3;

extern "C" {

// 0 when the system accepts user and password (authentication and account check).
int ACF1_Login(const char* user, const char* password);

}  // extern "C"
