// The network identity of configured users on remote hosts: one logon per host, made
// once and remembered, which collection threads impersonate before they read the host.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "logon/logon.h"

namespace gnxhost {

class WinAuthentication {
 public:
  // Results of authenticate and activateSavedCredentials besides share-connection errors.
  static constexpr int32_t kImpersonating = 0;
  static constexpr int32_t kLocalHost = -1;
  static constexpr int32_t kNotLoggedOn = 1;

  WinAuthentication() = default;
  // Ends every remembered logon.
  ~WinAuthentication();
  WinAuthentication(const WinAuthentication&) = delete;
  WinAuthentication& operator=(const WinAuthentication&) = delete;

  // Impersonates the host's remembered logon: 0, -1 for this machine, 1 when the host
  // has none yet, or the error of a failed impersonation.
  int32_t activateSavedCredentials(const char16_t* host);
  // Logs on to the host when it has no remembered logon yet; the password goes to the
  // logon and the share connection only.
  int32_t authenticate(const char16_t* host, const char16_t* user, const char16_t* password);
  // Cancels the host's share connection and forgets the host; lock tells whether the
  // table mutex is to be taken (false when the caller holds it).
  int32_t unauthenticate(const char16_t* host, bool lock);
  // Does so for every remembered host; the number whose cancellation failed.
  int32_t unauthenticate();
  // "\\host\admin$".
  static std::u16string getLocator(const char16_t* host);

 private:
  std::mutex authentication_mutex_;
  std::mutex table_mutex_;
  struct Entry {
    std::u16string host;                        // as the callers name it
    std::unique_ptr<qlogon::LogonToken> logon;  // null: the host is this machine
  };
  // By host name in UTF-8.
  std::map<std::string, Entry> hosts_;
};

}  // namespace gnxhost
