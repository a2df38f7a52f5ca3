#include "svccomponents/descriptor_file.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qfn/regular_file.h"
#include "svcbase/log.h"

namespace svccomponents {

namespace {

DescriptorRead Unreadable(const std::string& path, const std::string& why, DescriptorRead kind) {
  svcbase::LogWrite("Descriptor " + path + " unreadable: " + why + "\n");
  return kind;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

DescriptorRead ReadDescriptor(const std::string& path, std::vector<std::string>* lines) {
  lines->clear();
  int fd = qfn::OpenRegularFile(path);
  if (fd < 0) return Unreadable(path, std::strerror(errno), DescriptorRead::kNotOpened);
  std::string line;
  size_t total = 0;
  char buffer[16384];
  bool ok = true;
  DescriptorRead failure = DescriptorRead::kTooLarge;
  std::string why;
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = std::strerror(errno);
      failure = DescriptorRead::kNotOpened;
      ok = false;
      break;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
    if (total > kDescriptorFileCap) {
      why = "larger than " + std::to_string(kDescriptorFileCap) + " bytes";
      ok = false;
      break;
    }
    for (const char *at = buffer, *end = buffer + got; at < end;) {
      const char* breakAt = static_cast<const char*>(std::memchr(at, '\n', end - at));
      line.append(at, (breakAt != nullptr ? breakAt : end) - at);
      // The cap counts the line's own characters; a "\r" before the break is not one.
      size_t own = line.size() - (!line.empty() && line.back() == '\r' ? 1 : 0);
      if (own > kDescriptorLineCap) {
        why = "a line longer than " + std::to_string(kDescriptorLineCap) + " characters";
        ok = false;
        break;
      }
      if (breakAt == nullptr) break;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines->push_back(std::move(line));
      line.clear();
      at = breakAt + 1;
    }
    if (!ok) break;
  }
  ::close(fd);
  if (!ok) {
    lines->clear();
    return Unreadable(path, why, failure);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) lines->push_back(std::move(line));
  return DescriptorRead::kRead;
}

std::string TrimLine(std::string_view line) {
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string();
  size_t last = line.find_last_not_of(" \t");
  return std::string(line.substr(first, last - first + 1));
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

std::vector<std::string> SectionLines(const std::vector<std::string>& lines,
                                      std::string_view header, SectionEnd end) {
  std::vector<std::string> found;
  bool inside = false;
  for (const std::string& raw : lines) {
    std::string line = TrimLine(raw);
    if (inside) {
      bool ends = (!line.empty() && line[0] == '[') ||
                  (end == SectionEnd::kBracketOrSemicolon && !line.empty() && line[0] == ';') ||
                  (end == SectionEnd::kEmptyLine && line.empty());
      if (!ends) {
        if (!line.empty()) found.push_back(line);
        continue;
      }
      inside = false;
    }
    if (SameText(line, header)) inside = true;
  }
  return found;
}

bool HasLine(const std::vector<std::string>& lines, std::string_view text) {
  for (const std::string& line : lines)
    if (SameText(TrimLine(line), text)) return true;
  return false;
}

std::string EnvFileName(std::string_view line) { return TrimLine(line.substr(0, line.find('|'))); }

}  // namespace svccomponents
