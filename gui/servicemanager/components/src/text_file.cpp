#include "svccomponents/text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "qfn/file_replace.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"

namespace svccomponents {

namespace {

TextRead Fail(TextFile* file, TextRead kind) {
  file->lines.clear();
  return kind;
}

}  // namespace

TextRead ReadTextFile(const std::string& path, TextFile* file, size_t lineCap, size_t fileCap,
                      qfn::LinkRule links) {
  file->lines.clear();
  file->mode = 0600;
  int fd = qfn::OpenRegularFile(path, links);
  if (fd < 0) return errno == ENOENT ? TextRead::kMissing : TextRead::kNotOpened;
  struct stat status {};
  if (::fstat(fd, &status) == 0) file->mode = status.st_mode & 07777;
  std::string line;
  size_t total = 0;
  bool firstBreak = true;
  std::vector<char> buffer(16384);
  TextRead result = TextRead::kRead;
  int readError = 0;
  while (result == TextRead::kRead) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      readError = errno;
      result = TextRead::kNotOpened;
      break;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
    if (total > fileCap) {
      result = TextRead::kFileTooLarge;
      break;
    }
    for (const char *at = buffer.data(), *end = buffer.data() + got; at < end;) {
      const char* breakAt = static_cast<const char*>(std::memchr(at, '\n', end - at));
      line.append(at, (breakAt != nullptr ? breakAt : end) - at);
      size_t own = line.size() - (!line.empty() && line.back() == '\r' ? 1 : 0);
      if (own > lineCap) {
        result = TextRead::kLineTooLong;
        break;
      }
      if (breakAt == nullptr) break;
      bool carriage = !line.empty() && line.back() == '\r';
      if (carriage) line.pop_back();
      if (firstBreak) file->lineEnd = carriage ? LineEnd::kCrLf : LineEnd::kLf;
      firstBreak = false;
      file->lines.push_back(std::move(line));
      line.clear();
      at = breakAt + 1;
    }
  }
  ::close(fd);
  if (result != TextRead::kRead) {
    errno = readError;
    return Fail(file, result);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) file->lines.push_back(std::move(line));
  return TextRead::kRead;
}

TextRead ReadTextLines(const std::string& path, std::vector<std::string>* lines) {
  lines->clear();
  if (path.empty()) return TextRead::kMissing;
  TextFile file;
  TextRead read = ReadTextFile(qfn::NativePath(path), &file);
  *lines = std::move(file.lines);
  return read;
}

std::string TextFileBytes(const TextFile& file) {
  const char* end = file.lineEnd == LineEnd::kCrLf ? "\r\n" : "\n";
  std::string bytes;
  for (const std::string& line : file.lines) bytes.append(line).append(end);
  return bytes;
}

int WriteTextFile(const std::string& path, const TextFile& file) {
  return qfn::ReplaceFile(path, TextFileBytes(file), file.mode);
}

}  // namespace svccomponents
