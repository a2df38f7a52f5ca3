// The registry keys of a component: its Environment key, whose values the component's
// processes read as environment variables, and the system environment key that names the
// install root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "svccomponents/env_file.h"

struct QREG_Key;

namespace svccomponents {

using RegistryRoot = QREG_Key*;
RegistryRoot LocalMachine();

inline constexpr char kSystemEnvironmentKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
// The longest registry text a lookup reads; a longer value counts as missing.
inline constexpr size_t kRegistryTextCap = 64 * 1024;

// "SOFTWARE\Quendal\<product>\<version>\<task>\Environment".
std::string EnvironmentKeyPath(std::string_view productCode, std::string_view versionKey,
                               std::string_view task);

// The text value (an expandable one expanded with the process environment); false when
// the key, the value or a text type is missing or it passes kRegistryTextCap.
bool ReadRegistryText(RegistryRoot root, const std::string& subkey, const std::string& name,
                      std::string* value);
// One value of a key as enumerated: its name, type and data.
struct RegistryValue {
  std::string_view name;
  uint32_t type;
  const char* data;
  uint32_t length;
};
// Calls each with the key's values in enumeration order, a value longer than
// kRegistryTextCap skipped; false when the key cannot be opened.
bool ForEachRegistryValue(RegistryRoot root, const std::string& subkey,
                          const std::function<void(const RegistryValue&)>& each);
// Every text value of the key into the map; a key that cannot be opened leaves it.
void ReadRegistryValues(RegistryRoot root, const std::string& subkey, VariableMap* values);
// A missing key or value is no error: false only when the registry refused.
bool DeleteRegistryValue(RegistryRoot root, const std::string& subkey, const std::string& name);
// The key with every key below it, depth first.
bool DeleteRegistryTree(RegistryRoot root, const std::string& subkey);

}  // namespace svccomponents
