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

// The value of NAME as the doubles quote it: a value in double quotes runs to the closing
// quote, with \" \\ and \xHH undone; any other value runs to the next blank.
inline std::string QuotedField(const std::string& line, const std::string& name) {
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  if (at >= line.size() || line[at] != '"') return Field(line, name);
  std::string value;
  for (size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\' || i + 1 >= line.size()) {
      value += line[i];
    } else if (line[i + 1] == 'x' && i + 3 < line.size()) {
      value += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      value += line[++i];
    }
  }
  return value;
}

}  // namespace qtest
