// A registry key of HKEY_LOCAL_MACHINE that holds a settings map's stored defaults: one
// text value per setting, read into a buffer of kSettingTextCap bytes. The key is closed
// when the object goes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct QREG_Key;

namespace svcbase {

// A stored setting with its terminating NUL must fit; a longer one is not read.
inline constexpr size_t kSettingTextCap = 260;

class SettingsKey {
 public:
  SettingsKey() = default;
  ~SettingsKey();
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  // Opens the key for reading; false when it cannot be opened.
  bool Open(const std::string& path);
  // Opens the key for writing, creating it when missing; false when no key results.
  bool Create(const std::string& path);
  bool IsOpen() const { return key_ != nullptr; }

  // The value of any type, up to its first NUL; false when it is missing or does not fit
  // kSettingTextCap bytes.
  bool Query(const std::string& name, std::string* text) const;
  // Writes a REG_SZ value; false when the registry refused.
  bool Set(const std::string& name, const std::string& text) const;
  bool Delete(const std::string& name) const;
  // The names of the key's values; false when they could not all be listed.
  bool ValueNames(std::vector<std::string>* names) const;

 private:
  void Close();

  QREG_Key* key_ = nullptr;
};

}  // namespace svcbase
