#include "gnxhost_perfmon/perfmon_globals.h"

#include <map>
#include <memory>
#include <mutex>

#include "gnxhost_logon/win_authentication.h"
#include "gnxhost_perfmon/index_dictionary.h"

namespace gnxhost {

namespace {

struct RemoteDictionaries {
  std::mutex mutex;
  std::map<std::u16string, std::unique_ptr<IndexDictionary>> by_host;
};

RemoteDictionaries& remoteDictionaries() {
  static RemoteDictionaries table;
  return table;
}

}  // namespace

IndexDictionary& localIndexDictionary() {
  static IndexDictionary dictionary(nullptr);
  return dictionary;
}

IndexDictionary& remoteIndexDictionary(const std::u16string& host) {
  RemoteDictionaries& table = remoteDictionaries();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto& entry = table.by_host[host];
  if (!entry) entry = std::make_unique<IndexDictionary>(host.c_str());
  return *entry;
}

WinAuthentication& winAuthentication() {
  // Lives as long as the process: collection threads may still use it at exit, and its
  // logons are ended through endRemoteLogons.
  static WinAuthentication* authentication = new WinAuthentication();
  return *authentication;
}

int32_t endRemoteLogons() { return winAuthentication().unauthenticate(); }

}  // namespace gnxhost
