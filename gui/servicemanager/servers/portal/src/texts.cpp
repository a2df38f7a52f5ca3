/*
 * Looks up program strings with an English fallback, and fills patterns by converting UTF-8 to ICU
 * strings and back.
 */
#include "texts.h"

#include <unicode/fmtable.h>
#include <unicode/unistr.h>

#include <vector>

#include "langkit/langkit.h"
#include "qgui/strings.h"

namespace svcportal {

std::string ProgramText(int number, const char* english) {
  std::string text = qgui::LoadString(number).toStdString();
  // An empty lookup result counts as a missing string, so callers get the English text.
  return text.empty() ? english : text;
}

std::string FormatText(const std::string& pattern, std::initializer_list<std::string> arguments) {
  std::vector<icu::Formattable> values;
  for (const std::string& argument : arguments)
    values.emplace_back(icu::UnicodeString::fromUTF8(argument));
  // Receives the formatted UTF-16 text before its conversion to UTF-8.
  icu::UnicodeString formatted;
  UErrorCode status = U_ZERO_ERROR;
  Format(icu::UnicodeString::fromUTF8(pattern), values.data(), static_cast<int32_t>(values.size()),
         formatted, status);
  std::string text;
  formatted.toUTF8String(text);
  return text;
}

}  // namespace svcportal
