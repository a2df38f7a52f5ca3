// The console's view of the process's environment.
#include "console_environment.h"

#include <cctype>

#include "qfn/safety.h"

namespace qwb {

bool NamesSecret(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (const char* word : {"KEY", "PASSWORD", "PASSWD", "PSWD", "SECRET", "CRED", "TOKEN"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

std::string EnvironmentLine(std::string_view entry) {
  size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return std::string(entry);
  std::string_view name = entry.substr(0, equals);
  if (!NamesSecret(name)) return std::string(entry);
  return std::string(name) + "=" + qfn::MaskSecret(entry.substr(equals + 1));
}

std::string ShownSetting(std::string_view name, const char* value) {
  if (value == nullptr) return std::string();
  return NamesSecret(name) ? qfn::MaskSecret(value) : std::string(value);
}

}  // namespace qwb
