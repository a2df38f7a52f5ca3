// What the console shows of the process's environment: every setting, with the values of
// those whose names say they carry a secret (qfn::IsSecretName) masked.
#pragma once

#include <string>
#include <string_view>

namespace qwb {

// The console's line for one "NAME=value" environment entry: the value of a secret
// setting replaced by the suite's mask, every other entry as it is.
std::string EnvironmentLine(std::string_view entry);

// The value the console shows for the setting name (value null when unset): masked for a
// secret setting.
std::string ShownSetting(std::string_view name, const char* value);

}  // namespace qwb
