// Typed settings. Each subsystem keeps one table of its settings (name, default, range,
// meaning) as constants of these types and reads them through ReadSetting, which looks
// the name up as BSS1_GetEnv does ("A=B" chains included) and refuses bad text: the
// refusal is traced at error level with the setting's name and the default is used.
//
// The checks themselves (ParseInteger, CheckSetting) are inline, so that a library that
// links nothing of the suite (the client library of outside programs) refuses bad text
// exactly as ReadSetting does and reports the refusal its own way.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace qfn {

// What a number outside [min, max] means: refused (the default is used) or held to the
// nearer end of the range (for settings whose meaning gives a floor or a ceiling).
enum class OutOfRange { kRefuse, kClamp };

struct IntSetting {
  const char* name;     // one name or a "="-joined chain
  int64_t dflt;         // used when unset or refused
  int64_t min;
  int64_t max;
  const char* meaning;  // one line, for the module's settings table
  OutOfRange out_of_range = OutOfRange::kRefuse;
};

struct FlagSetting {
  const char* name;
  bool dflt;
  const char* meaning;
};

struct TextSetting {
  const char* name;
  const char* dflt;  // may be null: "unset"
  const char* meaning;
};

// A whole decimal number (optional sign, blanks around it allowed; "0x" for hexadecimal)
// within [min, max], else nothing.
inline std::optional<int64_t> ParseInteger(std::string_view text, int64_t min, int64_t max) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  const std::string value(text.substr(start, text.find_last_not_of(" \t") - start + 1));
  const size_t digits = value[0] == '-' || value[0] == '+' ? 1 : 0;
  if (digits >= value.size()) return std::nullopt;
  const bool hex = value.size() > digits + 2 && value[digits] == '0' &&
                   (value[digits + 1] == 'x' || value[digits + 1] == 'X');
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(value.c_str(), &end, hex ? 16 : 10);
  if (errno == ERANGE || end == value.c_str() || *end != '\0') return std::nullopt;
  if (number < min || number > max) return std::nullopt;
  return static_cast<int64_t>(number);
}

// What a number setting's text gives: the value to use and, when the text was not taken
// as it stands, the line that says why (refused, or held to the range); empty otherwise.
struct CheckedSetting {
  int64_t value;
  std::string note;
};

// The checks of ReadSetting without the trace; null text is unset (the default, no note).
inline CheckedSetting CheckSetting(const IntSetting& setting, const char* text) {
  if (text == nullptr) return {setting.dflt, {}};
  const auto number = ParseInteger(text, INT64_MIN, INT64_MAX);
  if (number && *number >= setting.min && *number <= setting.max) return {*number, {}};
  const std::string name = std::string("setting ") + setting.name + "=" + text;
  const std::string range = std::to_string(setting.min) + ".." + std::to_string(setting.max);
  if (number && setting.out_of_range == OutOfRange::kClamp) {
    const int64_t held = *number < setting.min ? setting.min : setting.max;
    return {held, name + " outside " + range + ", " + std::to_string(held) + " used"};
  }
  return {setting.dflt, name + " refused (a number " + range + "), default " +
                            std::to_string(setting.dflt) + " used"};
}
// Y, YES, TRUE, ON, 1 and N, NO, FALSE, OFF, 0 in any case, else nothing.
std::optional<bool> ParseFlag(std::string_view text);

int64_t ReadSetting(const IntSetting& setting);
// The same checks for text a subsystem reads from an environment of its own (null: unset).
int64_t ReadSetting(const IntSetting& setting, const char* text);
bool ReadSetting(const FlagSetting& setting);
// The same checks for text a subsystem reads from an environment of its own (null: unset).
bool ReadSetting(const FlagSetting& setting, const char* text);
// The value, or the default (null when the default is null). Texts stay valid for the
// life of the process, as BSS1_GetEnv's do.
const char* ReadSetting(const TextSetting& setting);
// The text of an environment of the subsystem's own, or the default when it is null.
const char* ReadSetting(const TextSetting& setting, const char* text);

}  // namespace qfn
