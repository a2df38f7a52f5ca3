// The service manager's log read back without the time stamps its entries begin with.
#pragma once

#include <regex>
#include <string>

namespace svcshellview_testing {

// The line after its stamp "M-D-YYYY HH:MM:SS " (month and day have one digit or two, as
// the log writes them); a line that begins with no stamp, whole.
inline std::string WithoutStamp(const std::string& line) {
  const std::regex stamp(R"(^\d{1,2}-\d{1,2}-\d{4} \d{2}:\d{2}:\d{2} )");
  std::smatch found;
  return std::regex_search(line, found, stamp) ? found.suffix().str() : line;
}

}  // namespace svcshellview_testing
