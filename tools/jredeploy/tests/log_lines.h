// The texts of a deploy log's lines ("date time method - text" becomes "method - text").
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace jredeploy_test {

inline std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Date and time are the first two words.
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    lines.push_back(second == std::string::npos ? line : line.substr(second + 1));
  }
  return lines;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line == text || (line.size() > text.size() &&
                         line.compare(line.size() - text.size(), text.size(), text) == 0 &&
                         line.compare(line.size() - text.size() - 3, 3, " - ") == 0))
      return true;
  return false;
}

}  // namespace jredeploy_test
