#include "svcbase/host_name.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "svcbase/settings_key.h"

namespace svcbase {

bool ThisHostName(std::string* name) {
  char buffer[kSettingTextCap + 1] = {};
  if (gethostname(buffer, kSettingTextCap) != 0) return false;
  std::string host(buffer, strnlen(buffer, kSettingTextCap));
  host.erase(std::min(host.find('.'), host.size()));
  if (host.empty()) return false;
  for (char& c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  *name = std::move(host);
  return true;
}

}  // namespace svcbase
