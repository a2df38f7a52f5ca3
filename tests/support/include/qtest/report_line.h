// Reading the report lines of the test doubles: words of the form NAME=VALUE after the
// line's first word, separated by blanks.
#pragma once

#include <string>

namespace qtest {

// The value of NAME in the line, up to the next blank; "" when the line has no such word.
inline std::string Field(const std::string& line, const std::string& name) {
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  size_t end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace qtest
