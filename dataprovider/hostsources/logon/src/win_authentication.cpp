#include "gnxhost_logon/win_authentication.h"

#include <vector>

#include "gnxhost_runtime/trace.h"
#include "qfn/utf8.h"

namespace gnxhost {

namespace {

std::string Utf8(const char16_t* text) {
  return text ? qfn::Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

}  // namespace

WinAuthentication::~WinAuthentication() { unauthenticate(); }

std::u16string WinAuthentication::getLocator(const char16_t* host) {
  return u"\\\\" + std::u16string(host ? host : u"") + u"\\admin$";
}

int32_t WinAuthentication::activateSavedCredentials(const char16_t* host) {
  GNX_TRACE_FUNCTION();
  std::string name = Utf8(host);
  const qlogon::LogonToken* token = nullptr;
  {
    std::lock_guard<std::mutex> lock(table_mutex_);
    auto it = hosts_.find(name);
    if (it == hosts_.end()) return kNotLoggedOn;
    GNX_TRACE(trace::kDetail,
              "Host %s has already been authenticated, retrieving previous credentials\n",
              name.c_str());
    token = it->second.logon.get();
  }
  if (!token) {
    GNX_TRACE(trace::kDetail, "No credentials found, doing nothing\n");
    return kLocalHost;
  }
  GNX_TRACE(trace::kDetail, "Credentials found, activating them\n");
  // Logons leave the table only through unauthenticate, which callers do not run while
  // they collect, so the token outlives this call.
  uint32_t error = qlogon::ImpersonateLoggedOnUser(*token);
  if (error != 0) {
    GNX_TRACE(trace::kError, "ImpersonateLoggedOnUser failed on host %s, error %d\n", name.c_str(),
              static_cast<int>(error));
    // The thread would read the host with its own identity: the caller is told.
    return static_cast<int32_t>(error);
  }
  GNX_TRACE(trace::kDetail, "ImpersonateLoggedOnUser succeeded on host %s\n", name.c_str());
  return kImpersonating;
}

int32_t WinAuthentication::authenticate(const char16_t* host, const char16_t* user,
                                        const char16_t* password) {
  GNX_TRACE_FUNCTION();
  std::string name = Utf8(host);
  std::string user_name = Utf8(user);
  GNX_TRACE(trace::kDetail, "Request for Windows authentication with host %s\n", name.c_str());
  std::lock_guard<std::mutex> authentication(authentication_mutex_);
  int32_t result = activateSavedCredentials(host);
  if (result != kNotLoggedOn) return result;

  std::unique_ptr<qlogon::LogonToken> token;
  bool impersonating = false;
  uint32_t logon =
      qlogon::LogonUserW(user, nullptr, password, qlogon::LOGON32_LOGON_NEW_CREDENTIALS,
                         qlogon::LOGON32_PROVIDER_WINNT50, &token);
  if (logon == 0) {
    GNX_TRACE(trace::kDetail, "LogonUser succeeded on host %s user %s\n", name.c_str(),
              user_name.c_str());
    impersonating = qlogon::ImpersonateLoggedOnUser(*token) == 0;
    if (impersonating)
      GNX_TRACE(trace::kDetail, "ImpersonateLoggedOnUser succeeded on host %s user %s\n",
                name.c_str(), user_name.c_str());
    else
      GNX_TRACE(trace::kError, "ImpersonateLoggedOnUser failed on host %s user %s\n", name.c_str(),
                user_name.c_str());
  } else {
    GNX_TRACE(trace::kError, "LogonUser failed on host %s user %s err %d\n", name.c_str(),
              user_name.c_str(), static_cast<int>(logon));
  }

  std::u16string share = getLocator(host);
  result = static_cast<int32_t>(qlogon::WNetAddConnection2W(share.c_str(), password, user, 0));
  if (result == 0) {
    GNX_TRACE(trace::kDetail, "Host %s authenticated successfully\n", name.c_str());
    std::lock_guard<std::mutex> lock(table_mutex_);
    hosts_[name] = Entry{host ? host : u"", std::move(token)};
    return result;  // the thread keeps impersonating
  }
  if (result == static_cast<int32_t>(qlogon::ERROR_DUP_NAME)) {
    GNX_TRACE(trace::kError,
              "WNetAddConnection2(%s,...) returned ERROR_DUP_NAME, most likely indicating "
              "attempt to authenticate with local host.  Will continue, using local system.\n",
              Utf8(share.c_str()).c_str());
    std::lock_guard<std::mutex> lock(table_mutex_);
    hosts_[name] = Entry{host ? host : u"", nullptr};
    result = kLocalHost;
  }
  if (impersonating) qlogon::RevertToSelf();
  return result;
}

int32_t WinAuthentication::unauthenticate(const char16_t* host, bool lock) {
  GNX_TRACE_FUNCTION();
  std::string name = Utf8(host);
  GNX_TRACE(trace::kDetail, "Request to terminate Windows authentication with host %s\n",
            name.c_str());
  std::unique_lock<std::mutex> table(table_mutex_, std::defer_lock);
  if (lock) table.lock();
  if (hosts_.find(name) == hosts_.end()) {
    GNX_TRACE(trace::kDetail, "Authentication with host %s has already been terminated, skipping\n",
              name.c_str());
    return 0;
  }
  std::u16string share = getLocator(host);
  int32_t result = static_cast<int32_t>(qlogon::WNetCancelConnection2W(share.c_str(), 0, false));
  if (result == 0) {
    GNX_TRACE(trace::kDetail, "Authentication with host %s terminated successfully\n",
              name.c_str());
    hosts_.erase(name);
  }
  return result;
}

int32_t WinAuthentication::unauthenticate() {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kDetail, "Request to terminate Windows authentication with all hosts\n");
  std::vector<std::u16string> names;
  {
    std::lock_guard<std::mutex> lock(table_mutex_);
    for (const auto& [name, entry] : hosts_) names.push_back(entry.host);
  }
  int32_t failures = 0;
  for (const auto& name : names)
    if (unauthenticate(name.c_str(), true) != 0) ++failures;
  std::lock_guard<std::mutex> lock(table_mutex_);
  hosts_.clear();
  return failures;
}

}  // namespace gnxhost
