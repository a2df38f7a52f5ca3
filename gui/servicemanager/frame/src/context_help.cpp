#include "svcframe/context_help.h"

#include <sys/stat.h>

#include <cstdlib>

#include "svcframe/html_page.h"

namespace svcframe {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

const char* LocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

}  // namespace

LocaleCodes UserLocaleCodes() {
  // language[_COUNTRY][.codeset][@modifier]
  std::string name = LocaleName();
  name = name.substr(0, name.find_first_of(".@"));
  LocaleCodes codes;
  if (name.empty() || name == "C" || name == "POSIX") return codes;
  const size_t bar = name.find('_');
  codes.language = name.substr(0, std::min<size_t>(bar, 2));
  if (bar != std::string::npos) codes.country = name.substr(bar + 1, 2);
  return codes;
}

std::string HelpDirectory(const std::string& base, const LocaleCodes& codes) {
  if (codes.language.empty()) return base;
  const std::string language = base + "_" + codes.language;
  const std::string full = language + "_" + codes.country;
  if (!codes.country.empty() && IsDirectory(full)) return full;
  if (IsDirectory(language)) return language;
  return base;
}

void WinHelp(const std::string& programDirectory, const std::string& opener) {
  const std::string directory = HelpDirectory(programDirectory + "/webhelp", UserLocaleCodes());
  OpenHtmlPage(directory + "/" + kHelpPage, opener);
}

}  // namespace svcframe
