// Reading back what a configuration run wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace svcwarehouse_test {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log's lines without their CR LF ends.
inline std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = log.find("\r\n", from)) != std::string::npos; from = end + 2)
    lines.push_back(log.substr(from, end - from));
  if (from < log.size()) lines.push_back(log.substr(from));
  return lines;
}

// Whether the lines hold each of wanted, in this order (others between them allowed).
inline bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted,
                    std::string* missing) {
  std::size_t at = 0;
  for (const std::string& want : wanted) {
    while (at < lines.size() && lines[at] != want) ++at;
    if (at == lines.size()) {
      *missing = want;
      return false;
    }
    ++at;
  }
  return true;
}

// Every file below directory whose bytes hold secret.
inline std::vector<std::string> FilesHolding(const std::filesystem::path& directory,
                                             const std::string& secret) {
  std::vector<std::string> holding;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
    if (entry.is_regular_file() && ReadFile(entry.path()).find(secret) != std::string::npos)
      holding.push_back(entry.path().string());
  return holding;
}

}  // namespace svcwarehouse_test
