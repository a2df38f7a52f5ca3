#include "svccomponents/descriptor_file.h"

#include <strings.h>

#include <cerrno>
#include <cstring>

#include "svcbase/log.h"
#include "svccomponents/text_file.h"

namespace svccomponents {

namespace {

DescriptorRead Unreadable(const std::string& path, const std::string& why, DescriptorRead kind) {
  svcbase::LogWrite("Descriptor " + path + " unreadable: " + why + "\n");
  return kind;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

DescriptorRead ReadDescriptor(const std::string& path, std::vector<std::string>* lines) {
  TextFile file;
  TextRead read = ReadTextFile(path, &file, kDescriptorLineCap, kDescriptorFileCap);
  int error = errno;
  lines->clear();
  switch (read) {
    case TextRead::kRead:
      *lines = std::move(file.lines);
      return DescriptorRead::kRead;
    case TextRead::kLineTooLong:
      return Unreadable(path,
                        "a line longer than " + std::to_string(kDescriptorLineCap) + " characters",
                        DescriptorRead::kTooLarge);
    case TextRead::kFileTooLarge:
      return Unreadable(path, "larger than " + std::to_string(kDescriptorFileCap) + " bytes",
                        DescriptorRead::kTooLarge);
    case TextRead::kMissing:
    case TextRead::kNotOpened:
      break;
  }
  return Unreadable(path, std::strerror(error), DescriptorRead::kNotOpened);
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
