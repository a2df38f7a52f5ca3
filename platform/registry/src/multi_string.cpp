#include "qreg/multi_string.h"

namespace qreg {

std::vector<std::string> ReadMultiString(std::string_view data, size_t maxNames) {
  std::vector<std::string> names;
  while (!data.empty() && names.size() < maxNames) {
    size_t end = data.find('\0');
    std::string_view name = data.substr(0, end);
    if (name.empty()) break;
    names.emplace_back(name);
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  return names;
}

std::optional<std::string> MakeMultiString(const std::vector<std::string>& names) {
  std::string data;
  for (const std::string& name : names) {
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    data += name;
    data += '\0';
  }
  data += '\0';
  return data;
}

}  // namespace qreg
