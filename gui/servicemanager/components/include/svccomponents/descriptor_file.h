// A component's descriptor file: an ini-style text file read line by line, whose sections
// the component object and the list look for. The readers work on the lines held in
// memory, so that each one starts at the top of the file again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace svccomponents {

inline constexpr size_t kDescriptorLineCap = 64 * 1024;
inline constexpr size_t kDescriptorFileCap = 4 * 1024 * 1024;

enum class DescriptorRead {
  kRead,
  kNotOpened,  // missing, not a regular file (a FIFO or device is never waited on), unreadable
  kTooLarge,   // a line longer than kDescriptorLineCap or a file larger than kDescriptorFileCap
};

// The lines of the file without their line breaks ("\n", "\r\n"); none unless read. Every
// failure is logged.
DescriptorRead ReadDescriptor(const std::string& path, std::vector<std::string>* lines);
inline bool ReadDescriptorLines(const std::string& path, std::vector<std::string>* lines) {
  return ReadDescriptor(path, lines) == DescriptorRead::kRead;
}

// Without blanks and tabs at both ends.
std::string TrimLine(std::string_view line);
bool SameText(std::string_view a, std::string_view b);  // ASCII letters without case
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
std::string UpperCase(std::string_view text);

// Where a section ends besides at a line beginning with "[".
enum class SectionEnd {
  kBracket,             // only there
  kBracketOrSemicolon,  // also at a line beginning with ";"
  kEmptyLine,           // at the first empty line as well
};

// The trimmed, non-empty lines of every section whose trimmed header equals header
// without regard to case (header written with its brackets).
std::vector<std::string> SectionLines(const std::vector<std::string>& lines,
                                      std::string_view header, SectionEnd end);

// True when a line, trimmed, equals text without regard to case.
bool HasLine(const std::vector<std::string>& lines, std::string_view text);

// The file an [ENV_Files] line names: its text before the first "|", trimmed.
std::string EnvFileName(std::string_view line);

}  // namespace svccomponents
