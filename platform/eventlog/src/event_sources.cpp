/*
 * Stores and looks up event sources in the registry, where a source is a key below the key of its
 * log. Registration creates that path and fills in the values given, and LogOfSource goes the
 * other way, trying the logs in turn until one has the source below it. Key handles are held in
 * OpenKey, so early returns close them too.
 */
#include "qevtlog/event_sources.h"

#include "qreg/registry.h"

namespace qevt {

namespace {

// A key owned for the scope.
class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (key_) QREG_CloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  // Meant for one open or create call per object: a second call would overwrite the handle, and
  // the first key would never be closed.
  QREG_HKEY* out() { return &key_; }
  QREG_HKEY get() const { return key_; }

 private:
  QREG_HKEY key_ = nullptr;
};

// A name that is one key path part.
bool IsKeyName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/") == std::string::npos;
}

int32_t SetText(QREG_HKEY key, const char* name, uint32_t type, const std::string& text) {
  // The size counts the ending zero, so "abc" is stored as 4 bytes.
  return QREG_SetValue(key, name, type, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

}  // namespace

std::string LogKeyPath(const std::string& log) { return std::string(kEventLogKey) + "\\" + log; }

int32_t RegisterEventSourceInRegistry(const SourceRegistration& registration) {
  if (!IsKeyName(registration.log) || !IsKeyName(registration.source))
    return QREG_INVALID_PARAMETER;
  OpenKey key;
  int32_t status = QREG_CreateKey(
      QREG_HKEY_LOCAL_MACHINE, (LogKeyPath(registration.log) + "\\" + registration.source).c_str(),
      key.out());
  if (status != QREG_SUCCESS) return status;
  // An empty file name or a zero count writes nothing, so a value from an earlier registration
  // stays. The first failure skips the remaining values, but the key and the values already set
  // remain.
  if (!registration.event_message_file.empty())
    status =
        SetText(key.get(), "EventMessageFile", QREG_EXPAND_SZ, registration.event_message_file);
  if (status == QREG_SUCCESS && !registration.category_message_file.empty())
    status = SetText(key.get(), "CategoryMessageFile", QREG_EXPAND_SZ,
                     registration.category_message_file);
  if (status == QREG_SUCCESS && registration.category_count != 0)
    status = QREG_SetValue(key.get(), "CategoryCount", QREG_DWORD, &registration.category_count,
                           sizeof registration.category_count);
  return status;
}

int32_t SetPrimaryModule(const std::string& log, const std::string& source) {
  if (!IsKeyName(log) || !IsKeyName(source)) return QREG_INVALID_PARAMETER;
  OpenKey key;
  int32_t status = QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, LogKeyPath(log).c_str(), key.out());
  if (status != QREG_SUCCESS) return status;
  return SetText(key.get(), "PrimaryModule", QREG_SZ, source);
}

std::string LogOfSource(const std::string& source) {
  if (!IsKeyName(source)) return "Application";
  OpenKey logs;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kEventLogKey, QREG_KEY_READ, logs.out()) !=
      QREG_SUCCESS)
    return "Application";
  char name[256];
  for (uint32_t index = 0;; ++index) {
    // Passed by pointer, so the full buffer size is set again before the next name is asked for.
    uint32_t length = sizeof name;
    if (QREG_EnumKey(logs.get(), index, name, &length) != QREG_SUCCESS) break;
    std::string path = LogKeyPath(name) + "\\" + source;
    OpenKey found;
    // A source registered under two logs gets the one enumerated first.
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), QREG_KEY_READ, found.out()) ==
        QREG_SUCCESS)
      return name;
  }
  return "Application";
}

bool IsLogRegistered(const std::string& log) {
  if (!IsKeyName(log)) return false;
  OpenKey key;
  return QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, LogKeyPath(log).c_str(), QREG_KEY_READ, key.out()) ==
         QREG_SUCCESS;
}

}  // namespace qevt
