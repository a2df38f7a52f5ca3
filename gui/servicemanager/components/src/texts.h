// The program's strings this library shows, with their English texts for a program
// without its string table.
#pragma once

#include <string>

#include "qguicore/strings.h"

namespace svccomponents {

inline std::string ProgramText(int number, const char* english) {
  return qguicore::LoadTextOr(number, english);
}

// {0} and {1} replaced by the arguments.
inline std::string FillIn(std::string pattern, const std::string& first,
                          const std::string& second = std::string()) {
  for (const auto& [mark, value] :
       {std::pair<std::string, std::string>{"{0}", first}, {"{1}", second}})
    for (size_t at = pattern.find(mark); at != std::string::npos;
         at = pattern.find(mark, at + value.size()))
      pattern.replace(at, mark.size(), value);
  return pattern;
}

bool SilentMode();

}  // namespace svccomponents
