// Typed settings. Each subsystem keeps one table of its settings (name, default, range,
// meaning) as constants of these types and reads them through ReadSetting, which looks
// the name up as BSS1_GetEnv does ("A=B" chains included) and refuses bad text: the
// refusal is traced at error level with the setting's name and the default is used.
#pragma once

#include <cstdint>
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
std::optional<int64_t> ParseInteger(std::string_view text, int64_t min, int64_t max);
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
