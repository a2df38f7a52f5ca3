// Logon check over PAM.
//
// The PAM service name is the setting QFN_PAM_SERVICE (default "quendal"). The password is
// never traced.
#pragma once

// Results of the logon service; 0 is accepted.
inline constexpr int ACF1_STATUS_NOMEMORY = 1;
inline constexpr int ACF1_STATUS_DENIED = 2;           // account refused (locked, expired, not allowed)
inline constexpr int ACF1_STATUS_EXPIRED = 3;          // password expired
inline constexpr int ACF1_STATUS_BADCREDENTIALS = 4;   // any other refusal
inline constexpr int ACF1_STATUS_UNAVAILABLE = 6;      // the logon service could not be asked
inline constexpr int ACF1_STATUS_NEEDCREDENTIALS = 9;  // no user or no password given
inline constexpr int ACF1_STATUS_BADUSER = 10;         // unknown user
inline constexpr int ACF1_STATUS_BADPASSWORD = 11;     // wrong password

extern "C" {

// 0 when the system accepts user and password (authentication and account check).
int ACF1_Login(const char* user, const char* password);

}  // extern "C"
