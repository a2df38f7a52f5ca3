#include "svcbase/ini_section.h"

#include <strings.h>

#include <cstdio>

#include "qfn/regular_file.h"

namespace svcbase {

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;

std::string_view Trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::vector<std::string> ParseIniSection(std::string_view text, std::string_view section,
                                         size_t maxCharacters) {
  std::vector<std::string> entries;
  bool inSection = false;
  size_t used = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      inSection =
          close != std::string_view::npos && SameName(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    // Room for the entry, its terminator and the list's closing one.
    if (used + line.size() + 2 > maxCharacters) break;
    entries.emplace_back(line);
    used += line.size() + 1;
  }
  return entries;
}

std::vector<std::string> ReadIniSection(const std::string& path, std::string_view section,
                                        size_t maxCharacters) {
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (!file) return {};
  std::string text;
  char buffer[8192];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (text.size() + read > kMaxFileBytes) return {};
    text.append(buffer, read);
  }
  return ParseIniSection(text, section, maxCharacters);
}

}  // namespace svcbase
