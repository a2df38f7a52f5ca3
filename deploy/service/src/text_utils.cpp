// Path and character utilities of the task routines. Paths from requests and from the
// depot may use either separator.
#include <cctype>
#include <string>

#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "service_internal.h"

using qpl_service::Narrow;

namespace {

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

namespace qpl_service {

std::string CommandArgument(const std::string& value) {
  bool plain = !value.empty();
  for (char c : value)
    if (!isalnum(static_cast<unsigned char>(c)) &&
        std::string("._-:/+=,@%").find(c) == std::string::npos)
      plain = false;
  return plain ? value : "\"" + qfn::ShellQuoteWithinDouble(value) + "\"";
}

}  // namespace qpl_service

bool getDirFromPath(const QPL::String& path, QPL::String& directory) {
  RAS1_DECLARE("QPL");
  const std::string text = Narrow(path);
  const size_t last = LastSeparator(text);
  if (last == std::string::npos || last == 0) {
    RAS1_TRACE(RAS1_ERROR, "Directory [%s] cannot be parsed, no dir separator", text.c_str());
    return false;
  }
  directory = QPL::String(text.substr(0, last).c_str());
  return true;
}

QPL::String getFilenameFromPath(const QPL::String& path) {
  const std::string text = Narrow(path);
  const size_t last = LastSeparator(text);
  if (last == std::string::npos || last == 0) return path;
  return QPL::String(text.substr(last + 1).c_str());
}

void removeChar(QPL::String& text, char16_t character) {
  for (unsigned int i = text.length(); i > 0; --i)
    if (text[i - 1] == character) text.erase(i - 1, 1);
}
