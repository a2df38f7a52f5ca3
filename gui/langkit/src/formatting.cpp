// Patterns, times and comparisons in the current language.
#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/msgfmt.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <memory>
#include <string>

#include "formatting_locale.h"
#include "langkit/langkit.h"
#include "nls_state.h"

namespace langkit {

// Only the language part of the current block's language id counts; the country is dropped, so
// "de_DE" yields the locale "de". Without a current block, or when ICU has no name for the id,
// ICU's default locale stands in, so callers always get a usable locale.
icu::Locale FormattingLocale() {
  const NLSInternalControlTag* block = State().current;
  if (block == nullptr) return icu::Locale::getDefault();
  std::string name = LocaleNameOfLanguage(block->langId);
  char language[ULOC_LANG_CAPACITY] = {};
  UErrorCode error = U_ZERO_ERROR;
  // Passing one less than the array's size keeps its last zero in place, so the length taken below
  // always finds a terminator.
  if (!name.empty()) uloc_getLanguage(name.c_str(), language, sizeof language - 1, &error);
  if (name.empty() || U_FAILURE(error) || language[0] == '\0') return icu::Locale::getDefault();
  std::string code(language, std::min<size_t>(std::char_traits<char>::length(language), 2));
  std::transform(code.begin(), code.end(), code.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return icu::Locale(code.c_str());
}

}  // namespace langkit

icu::UnicodeString& Format(const icu::UnicodeString& pattern, const icu::Formattable* arguments,
                           int32_t count, icu::UnicodeString& appendTo, UErrorCode& status) {
  icu::MessageFormat format(pattern, langkit::FormattingLocale(), status);
  // A pattern that does not parse is appended unformatted, and status keeps the parse error for
  // the caller.
  if (U_FAILURE(status)) return appendTo.append(pattern);
  icu::FieldPosition ignored;
  return format.format(arguments, count, appendTo, ignored, status);
}

// size counts char16_t units including the terminator: 4 leaves room for three characters. A given
// time is shown in the current language, a null one as midnight GMT in ICU's default locale.
extern "C" void FormatTime(const int64_t* secondsSince1970, char16_t* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  icu::UnicodeString text;
  if (secondsSince1970 != nullptr) {
    // UDate counts milliseconds, hence the factor 1000; kIsDate makes the value a date and not a
    // plain number.
    icu::Formattable time(static_cast<UDate>(*secondsSince1970) * 1000.0,
                          icu::Formattable::kIsDate);
    UErrorCode error = U_ZERO_ERROR;
    Format(u"{0, time}", &time, 1, text, error);
  } else {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (format) {
      // The formatter takes ownership of the zone, so it is not deleted here.
      format->adoptTimeZone(icu::TimeZone::createTimeZone(u"GMT"));
      format->format(0.0, text);
    }
  }
  int32_t length = std::min(text.length(), size - 1);
  // This extract copies without terminating, so the zero is written separately.
  text.extract(0, length, buffer, 0);
  buffer[length] = u'\0';
}

namespace {

int32_t CompareTexts(const icu::UnicodeString& first, const icu::UnicodeString& second) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::getDefault(), error));
  if (U_FAILURE(error) || !collator) return U_FAILURE(error) ? error : U_MEMORY_ALLOCATION_ERROR;
  UCollationResult result = collator->compare(first, second, error);
  if (U_FAILURE(error)) return error;
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

icu::UnicodeString Text(const char16_t* text) {
  // A null text compares like an empty one.
  return text != nullptr ? icu::UnicodeString(text) : icu::UnicodeString();
}

}  // namespace

extern "C" int32_t Compare(const char16_t* first, const char16_t* second) {
  return CompareTexts(Text(first), Text(second));
}

extern "C" int32_t CompareNoCase(const char16_t* first, const char16_t* second) {
  // Both sides are upper-cased in ICU's default locale, the one the collator uses too.
  return CompareTexts(Text(first).toUpper(), Text(second).toUpper());
}
