#include "gnxhost_runtime/dp_settings.h"

#include <cctype>

namespace gnxhost::settings {

int32_t groupRefreshInterval(const char* group, bool* is_set) {
  std::string name = std::string("GNX_") + group + "_REFRESH_INTERVAL";
  *is_set = qfn::ReadSetting(qfn::TextSetting{name.c_str(), nullptr, "group refresh interval"}) != nullptr;
  return static_cast<int32_t>(qfn::ReadSetting(
      qfn::IntSetting{name.c_str(), 0, INT32_MIN, INT32_MAX, "group refresh interval in seconds"}));
}

bool groupAggregates(const char* group, std::string* variable) {
  std::string name = std::string("GNX_") + group + "_AGGREGATE_RESULTS";
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  *variable = name;
  const char* value = qfn::ReadSetting(qfn::TextSetting{name.c_str(), nullptr, "merge new rows"});
  return value != nullptr && (value[0] == 'y' || value[0] == 'Y');
}

}  // namespace gnxhost::settings
