#pragma once

#include <unicode/locid.h>

namespace langkit {

// The locale messages are formatted in: the current language's, else ICU's default.
icu::Locale FormattingLocale();

}  // namespace langkit
