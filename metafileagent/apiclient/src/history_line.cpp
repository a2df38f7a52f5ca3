// Lines of a command history file.
#include "history_line.h"

#include <cstring>

#include "reply.h"

namespace qavclient {
namespace {

constexpr std::size_t kLongestLine = 79;

std::optional<int> number_at(const std::string& line, std::size_t at) {
  if (at >= line.size()) return std::nullopt;
  std::size_t consumed = 0;
  int value = leading_number(line.data() + at, line.size() - at, &consumed);
  if (consumed == 0) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> split_history_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    lines.push_back(line.size() > kLongestLine ? std::string() : line);
    start = end + 1;
  }
  return lines;
}

int history_number(const std::string& line) { return leading_number(line.data(), line.size()); }

std::optional<int> history_key_for(const std::string& line, const char* application) {
  std::size_t length = std::strlen(application);
  if (line.size() <= length || line.compare(0, length, application) != 0 || line[length] != '#') {
    return std::nullopt;
  }
  return number_at(line, length + 1);
}

std::optional<int> history_any_key(const std::string& line) {
  std::size_t hash = line.find('#');
  if (hash == std::string::npos) return std::nullopt;
  return number_at(line, hash + 1);
}

}  // namespace qavclient
