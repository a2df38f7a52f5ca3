// Settings seam: names joined by "=" are tried in order, the first set one
// wins, otherwise the default applies.
#pragma once
#include <optional>
#include <string>

namespace qbs {

std::string setting(const char* names, const char* fallback);
std::optional<std::string> setting_if_set(const char* names);

}  // namespace qbs
