#include "qbs_settings.h"

#include <string_view>

#include "qfn/bss1.h"

namespace qbs {

std::optional<std::string> setting_if_set(const char* names) {
  std::string_view rest = names ? names : "";
  while (!rest.empty()) {
    std::size_t cut = rest.find('=');
    std::string name(rest.substr(0, cut));
    if (const char* value = BSS1_LocateEnv(name.c_str())) return std::string(value);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return std::nullopt;
}

std::string setting(const char* names, const char* fallback) {
  const char* value = BSS1_GetEnv(names, fallback);
  return value ? value : "";
}

}  // namespace qbs
