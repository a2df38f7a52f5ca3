// The program's context help (F1): the page "svcpanel.htm" of the help directory for the
// user's language beside the program, opened by the page opener.
#pragma once

#include <string>

namespace svcframe {

inline constexpr int kHelpCommand = 57670;
inline constexpr char kHelpPage[] = "svcpanel.htm";

// The language and country of the user's locale, as the environment names it (LC_ALL,
// else LC_MESSAGES, else LANG): "de" and "AT" for "de_AT.UTF-8"; each at most two
// letters, empty for the C and POSIX locales.
struct LocaleCodes {
  std::string language;
  std::string country;
};
LocaleCodes UserLocaleCodes();

// base + "_ll_CC" when that is a directory, else base + "_ll" when that is one, else base.
std::string HelpDirectory(const std::string& base, const LocaleCodes& codes);

// The page of the help directory below programDirectory's "webhelp" opened by opener;
// a failure is not reported.
void WinHelp(const std::string& programDirectory, const std::string& opener);

}  // namespace svcframe
