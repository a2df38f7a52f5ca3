// The applet page's line grammar: the parameter region markers, PARAM lines, archive and
// version lines, and the jar names of archive entries and .inf lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace svcapplet {

inline constexpr char kRegionBegin[] = "<!-- CONVERTER VERSION";

bool StartsWith(std::string_view text, std::string_view prefix);
// "generateIORParam();" or "<!--END OF PARAMS" at the start of text.
bool IsRegionEnd(std::string_view text);
bool IsRegionBegin(std::string_view text);
// Without white space at the front.
std::string_view TrimFront(std::string_view text);

// Calls visit for each non-empty line inside the page's parameter regions; the markers are
// tested at the very start of a line, or after its leading white space with trimmed.
void ForEachRegionLine(const std::vector<std::string>& lines, bool trimmed,
                       const std::function<void(const std::string&)>& visit);

struct ParamLine {
  std::string prefix;  // before the first quote, trailing blanks removed
  std::string name;
  std::string value;   // "&quot;", "&#13;" and "&#10;" read back as their characters
  std::string suffix;  // from the fourth quote on
};

// A non-empty line with "PARAM NAME" and "VALUE", not a comment, with four quotes.
bool ParseParamLine(const std::string& line, ParamLine* param);
// prefix, blank, quoted name, blank, VALUE=, quote, value, suffix. A double quote in the
// value is written "&quot;" so that it cannot end the attribute, a carriage return and a
// line feed "&#13;" and "&#10;" so that the line stays one line.
std::string FormatParamLine(const std::string& prefix, const std::string& name,
                            const std::string& value, const std::string& suffix);

// The prefix and suffix of the last PARAM line parsed; before any, the lines written
// are <PARAM NAME="name" VALUE="value">.
struct ParamForm {
  bool parsed = false;
  std::string prefix;
  std::string suffix;
  void Take(const ParamLine& param);
  std::string Format(const std::string& name, const std::string& value) const;
};

bool IsArchiveLine(const std::string& line);
bool IsVersionLine(const std::string& line);

// The position of the first of ".jar", ".zip", ".jks" (searched in that order) in text,
// or npos. The jar name is the text up to and including that extension.
size_t JarExtension(std::string_view text);
inline constexpr size_t kJarExtensionSize = 4;

// Whether a parameter's name can stand between the quotes of a PARAM line: no quote, no
// line break and no NUL (a name has no escapes).
bool IsParamName(const std::string& name);

// The text of line from position at on, trimmed; empty when at is past its end.
std::string TrimmedFrom(const std::string& line, size_t at);

// A jar line of an .inf file: its trimmed name and the version one character after the
// extension; false for a line without an extension.
bool ParseInfLine(const std::string& line, std::string* name, std::string* version);

}  // namespace svcapplet
