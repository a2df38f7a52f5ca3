// Run-time settings: values put by the engine itself, consulted after the base library's
// environment. Entries and every value ever stored live until the process ends, so a
// text handed out by QAV0_GetEnv never dangles when its setting is replaced.
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB settings_trace = {"settings", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr size_t kMaxPart = 255;

struct Entry {
  std::string name;   // upper case
  const char* value;  // points into Settings::values
};

struct Settings {
  std::mutex lock;
  std::deque<Entry> entries;       // insertion order
  std::deque<std::string> values;  // every value stored; never shrinks
};

Settings& TheSettings() {
  static Settings* settings = new Settings;  // kept to process end
  return *settings;
}

const char* FindPut(const char* name) {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> hold(settings.lock);
  for (const Entry& entry : settings.entries)
    if (entry.name == name) return entry.value;
  return nullptr;
}

}  // namespace

const char* QAV0_GetEnv(const char* name, const char* dflt) {
  if (name == nullptr) return nullptr;
  const char* value = BSS1_LocateEnv(name);
  if (value == nullptr || *value == '\0') value = FindPut(name);
  if (value == nullptr || *value == '\0') return dflt;
  return value;
}

void QAV0_PutEnv(const char* assignment) {
  if (assignment == nullptr) return;
  const char* equals = strchr(assignment, '=');
  if (equals == nullptr) {
    RAS1_Printf(&settings_trace, __LINE__,
                "*****Error: Invalid environment syntax ignored. <%s>\n", assignment);
    return;
  }
  size_t name_length = static_cast<size_t>(equals - assignment);
  if (name_length > kMaxPart || strlen(equals + 1) > kMaxPart) {
    RAS1_Printf(&settings_trace, __LINE__,
                "*****Error: Environment setting <%s> exceeds maximum size %d\n", assignment,
                static_cast<int>(kMaxPart));
    return;
  }
  std::string name(assignment, name_length);
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> hold(settings.lock);
  const char* value = settings.values.emplace_back(equals + 1).c_str();
  for (Entry& entry : settings.entries) {
    if (entry.name == name) {
      entry.value = value;
      return;
    }
  }
  settings.entries.push_back(Entry{std::move(name), value});
}
