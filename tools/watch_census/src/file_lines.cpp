/*
 * Reads whole files into memory within a size limit and splits them into lines. Failure and an
 * empty file look the same to callers: both give empty text and no lines.
 */
#include "watch_census/file_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "descriptor.h"
#include "qfn/owner_only_file.h"

namespace watch_census {

// A final newline adds no empty line: "a\nb\n" gives two lines. A carriage return stays in its
// line, and text beyond kLineLimit lines is dropped.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size() && lines.size() < kLineLimit) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string readFileText(const std::string& path, size_t sizeLimit) {
  Descriptor file(qfn::OpenOwnerOnlyDescriptor(path.c_str(), O_RDONLY));
  if (file.get() < 0) return {};
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || static_cast<size_t>(st.st_size) > sizeLimit) return {};
  std::string text;
  std::vector<char> chunk(65536);
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    // Discards what was read so far, so callers do not get partial text.
    if (got < 0) return {};
    if (got == 0) break;
    text.append(chunk.data(), static_cast<size_t>(got));
    if (text.size() > sizeLimit) return {};  // grew while being read
  }
  return text;
}

std::vector<std::string> readFileLines(const std::string& path, size_t sizeLimit) {
  return SplitLines(readFileText(path, sizeLimit));
}

}  // namespace watch_census
