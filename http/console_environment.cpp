// The console's view of the process's environment.
#include "console_environment.h"

#include "qfn/safety.h"

namespace qwb {

std::string EnvironmentLine(std::string_view entry) {
  size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return std::string(entry);
  std::string_view name = entry.substr(0, equals);
  if (!qfn::IsSecretName(name)) return std::string(entry);
  return std::string(name) + "=" + qfn::MaskSecret(entry.substr(equals + 1));
}

std::string ShownSetting(std::string_view name, const char* value) {
  if (value == nullptr) return std::string();
  return qfn::IsSecretName(name) ? qfn::MaskSecret(value) : std::string(value);
}

}  // namespace qwb
