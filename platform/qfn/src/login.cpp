// Logon check through PAM. The conversation with PAM lives in a module of its own
// (login_pam.cpp), loaded at the first logon: a program that never logs a user on, most
// of the suite's, then starts without loading PAM and the libraries under it.

#include <string>

#include "login_module.h"
#include "qfn/acf1.h"
#include "qfn/bss1.h"
#include "qfn/csv1.h"
#include "qfn/ras1.h"

namespace {

using PamLogin = decltype(&QFN_PamLogin);

// Loaded once, from beside this library; the module stays for the rest of the process.
PamLogin LoadPamLogin() {
  RAS1_DECLARE("QFN");
  std::string path;
  void* entry = qfn::ModuleEntryBesideBaseLibrary(kPamLoginModule, kPamLoginEntry, &path);
  if (!entry) RAS1_TRACE(RAS1_ERROR, "the logon module %s cannot be used\n", path.c_str());
  return reinterpret_cast<PamLogin>(entry);
}

}  // namespace

extern "C" int ACF1_Login(const char* user, const char* password) {
  RAS1_FUNCTION("QFN");
  if (!user || !*user || !password) RAS1_RETURN(ACF1_STATUS_NEEDCREDENTIALS);
  const char* service = BSS1_GetEnv("QFN_PAM_SERVICE", "quendal");
  static const PamLogin login = LoadPamLogin();
  if (!login) RAS1_RETURN(ACF1_STATUS_UNAVAILABLE);
  RAS1_RETURN(login(service, user, password));
}
