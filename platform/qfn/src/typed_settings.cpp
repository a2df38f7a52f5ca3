// Typed settings over BSS1_GetEnv: numbers and flags are checked, never read as a silent 0.
#include <string>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qfn/settings.h"

namespace qfn {
namespace {

// Reads number, flag and text settings, falling back to a default where needed. The overloads
// without a text argument fetch the value through BSS1_GetEnv; for numbers and flags they hand it
// to the overload that checks it. A refused number or flag is traced as an error and the caller
// still gets a usable value, while text settings pass through unchecked.
std::string_view Trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

// Folds only ASCII letters, so the result does not depend on the locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Surrounding blanks and tabs are ignored, so " yes " is true. Blank text or a number such as 2
// gives nullopt, leaving the choice to the caller.
std::optional<bool> ParseFlag(std::string_view text) {
  std::string_view value = Trim(text);
  for (const char* yes : {"Y", "YES", "TRUE", "ON", "1"})
    if (EqualsNoCase(value, yes)) return true;
  for (const char* no : {"N", "NO", "FALSE", "OFF", "0"})
    if (EqualsNoCase(value, no)) return false;
  return std::nullopt;
}

int64_t ReadSetting(const IntSetting& setting) {
  return ReadSetting(setting, BSS1_GetEnv(setting.name, nullptr));
}

int64_t ReadSetting(const IntSetting& setting, const char* text) {
  RAS1_DECLARE("QFN");
  const CheckedSetting checked = CheckSetting(setting, text);
  // A note does not stop the read: checked.value is returned either way.
  if (!checked.note.empty()) RAS1_TRACE(RAS1_ERROR, "%s\n", checked.note.c_str());
  return checked.value;
}

bool ReadSetting(const FlagSetting& setting) {
  return ReadSetting(setting, BSS1_GetEnv(setting.name, nullptr));
}

bool ReadSetting(const FlagSetting& setting, const char* text) {
  RAS1_DECLARE("QFN");
  // Null means unset and takes the default silently; empty text goes on to ParseFlag and is
  // refused with a trace.
  if (!text) return setting.dflt;
  if (auto flag = ParseFlag(text)) return *flag;
  RAS1_TRACE(RAS1_ERROR, "setting %s=%s refused (Y or N), default %s used\n", setting.name, text,
             setting.dflt ? "Y" : "N");
  return setting.dflt;
}

const char* ReadSetting(const TextSetting& setting) {
  return BSS1_GetEnv(setting.name, setting.dflt);
}

const char* ReadSetting(const TextSetting& setting, const char* text) {
  // Only null selects the default; an empty string is returned as it is.
  return text != nullptr ? text : setting.dflt;
}

}  // namespace qfn
