// The choice between the two roads, and the local road through the
// basic-services logon.
#include "lgn1_local.h"

#include <string_view>

#include "qbs_settings.h"
#include "qbs_trace.h"
#include "qbscore/lgn1.h"
#include "qfn/acf1.h"

using qbs::kTraceFlow;

namespace {

struct LoginResult {
  int status;
  const char* trace;  // %s the account, then %d the code where the text has one
};

// Results of the logon service and what they mean for the caller.
const LoginResult kLoginResults[] = {
    {LGN1_VALID, "Local Registry Validation is successful for user %s\n"},
    {LGN1_DENIED, "No memory. Account = %s, error code = %d\n"},
    {LGN1_DENIED, "Access denied. Account = %s\n"},
    {LGN1_PASSWORD_EXPIRED, "Password Expired. Account = %s\n"},
    {LGN1_DENIED, "Invalid credentials. Account = %s\n"},
    {LGN1_BAD_HANDLE, "Invalid login handle. Account = %s\n"},
    {LGN1_DENIED, "Resource unavailable. Account = %s\n"},
    {LGN1_BAD_PASSWORD, "Credential type invalid. Account = %s\n"},
    {LGN1_DENIED, "Credential conflict. Account = %s\n"},
    {LGN1_DENIED, "Credentials required. Account = %s\n"},
    {LGN1_BAD_USER, "Illegal user. Account = %s\n"},
    {LGN1_BAD_PASSWORD, "Invalid password. Account = %s\n"},
    {LGN1_BAD_PASSWORD, "New password invalid. Account = %s\n"},
};

}  // namespace

namespace qbs::logon {

// The status of a logon service result.
int32_t local_status(int result, const char* user) {
  const char* account = user ? user : "(null)";
  if (result >= 0 && result < static_cast<int>(sizeof kLoginResults / sizeof kLoginResults[0])) {
    const LoginResult& r = kLoginResults[result];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    QBS_TRACE(kTraceFlow, r.trace, account, result);
#pragma GCC diagnostic pop
    return r.status;
  }
  QBS_TRACE(kTraceFlow, "Logon Validation failed. Account = %s, error code = %d\n", account, result);
  return LGN1_DENIED;
}

}  // namespace qbs::logon

extern "C" int32_t LGN1_ValidateLogonID(const char* user, const char* password, void* reserved1, void* reserved2) {
  if (std::string_view(qfn::ReadSetting(qbs::settings::kLdapValidate)) == "YES")
    return LDP1_ValidateLogonID(user, password, reserved1, reserved2);
  // The local road never touches the directory.
  return qbs::logon::local_status(ACF1_Login(user, password), user);
}
