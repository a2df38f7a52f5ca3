// The PAM conversation of the logon check: the module libqfnpam.so, which ACF1_Login
// (login.cpp) loads at the first logon.
#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

#include "login_module.h"
#include "qfn/acf1.h"
#include "qfn/ras1.h"

namespace {

// Answers PAM's questions: the password for hidden prompts, the user for visible ones.
struct Credentials {
  const char* user;
  const char* password;
};

int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* credentials = static_cast<Credentials*>(data);
  auto* answers =
      static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (!answers) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        answers[i].resp = strdup(credentials->password);
        break;
      case PAM_PROMPT_ECHO_ON:
        answers[i].resp = strdup(credentials->user);
        break;
      default:  // information and error texts need no answer
        break;
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

// The logon service's result for a PAM outcome.
int LoginStatus(int pam_result) {
  switch (pam_result) {
    case PAM_SUCCESS:
      return 0;
    case PAM_BUF_ERR:
      return ACF1_STATUS_NOMEMORY;
    case PAM_PERM_DENIED:
    case PAM_ACCT_EXPIRED:
    case PAM_MAXTRIES:
      return ACF1_STATUS_DENIED;
    case PAM_NEW_AUTHTOK_REQD:
    case PAM_AUTHTOK_EXPIRED:
      return ACF1_STATUS_EXPIRED;
    case PAM_USER_UNKNOWN:
      return ACF1_STATUS_BADUSER;
    case PAM_AUTH_ERR:
      return ACF1_STATUS_BADPASSWORD;
    case PAM_CRED_INSUFFICIENT:
      return ACF1_STATUS_NEEDCREDENTIALS;
    case PAM_AUTHINFO_UNAVAIL:
    case PAM_SERVICE_ERR:
    case PAM_SYSTEM_ERR:
      return ACF1_STATUS_UNAVAILABLE;
    default:
      return ACF1_STATUS_BADCREDENTIALS;
  }
}

}  // namespace

extern "C" int QFN_PamLogin(const char* service, const char* user, const char* password) {
  RAS1_DECLARE("QFN");
  Credentials credentials{user, password};
  pam_conv conversation{Converse, &credentials};
  pam_handle_t* handle = nullptr;
  int rc = pam_start(service, user, &conversation, &handle);
  if (rc != PAM_SUCCESS) {
    RAS1_TRACE(RAS1_ERROR, "pam_start(%s) failed: %d\n", service, rc);
    return ACF1_STATUS_UNAVAILABLE;
  }
  rc = pam_authenticate(handle, PAM_SILENT);
  if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(handle, PAM_SILENT);
  // The user name is traced; the password never is.
  RAS1_TRACE(RAS1_DETAIL | RAS1_ERROR, "user %s service %s: %s\n", user, service,
             pam_strerror(handle, rc));
  pam_end(handle, rc);
  return LoginStatus(rc);
}
