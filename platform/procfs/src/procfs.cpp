#include "procfs/procfs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <system_error>

namespace procfs {
namespace {

std::string ProcessPath(const std::string& root, int pid, const char* leaf) {
  return root + "/" + std::to_string(pid) + "/" + leaf;
}

// Up to kMaxFileBytes of a file; nullopt when it cannot be opened or read.
// /proc files report size 0, so read until end of file.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  bool failed = false;
  while (text.size() < kMaxFileBytes) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (got == 0) break;
    text.append(buffer, std::min<size_t>(static_cast<size_t>(got), kMaxFileBytes - text.size()));
  }
  close(fd);
  if (failed) return std::nullopt;
  return text;
}

// Walks the blank-separated fields that follow the name.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  std::optional<std::string_view> Next() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '\n') ++pos_;
    // A field that runs to the end of the text may have been cut ("64" of
    // "640"): the kernel ends every field with a blank or the line end.
    if (pos_ >= text_.size()) return std::nullopt;
    std::string_view field = text_.substr(start, pos_ - start);
    if (text_[pos_] == '\n') pos_ = text_.size();
    if (field.empty()) return std::nullopt;
    return field;
  }

  template <typename Number>
  bool Read(Number& out) {
    std::optional<std::string_view> field = Next();
    if (!field) return false;
    const char* end = field->data() + field->size();
    std::from_chars_result result = std::from_chars(field->data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
  }

  bool Skip(int count) {
    for (int i = 0; i < count; ++i)
      if (!Next()) return false;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<ProcessStat> ParseProcessStat(std::string_view text) {
  // "<pid> (<comm>) <state> <ppid> ...": the name may itself hold ") R 1", so
  // it ends at the last ')' and every number is read after that.
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  if (open < 2 || text[open - 1] != ' ') return std::nullopt;

  ProcessStat stat;
  std::string_view pidText = text.substr(0, open - 1);
  std::from_chars_result pidResult =
      std::from_chars(pidText.data(), pidText.data() + pidText.size(), stat.pid);
  if (pidResult.ec != std::errc() || pidResult.ptr != pidText.data() + pidText.size() ||
      stat.pid < 0)
    return std::nullopt;
  stat.comm.assign(text.substr(open + 1, close - open - 1));

  FieldReader fields(text.substr(close + 1));
  std::optional<std::string_view> state = fields.Next();
  if (!state || state->size() != 1) return std::nullopt;
  stat.state = (*state)[0];
  // Fields 4 to 24 of proc(5): ppid pgrp session tty_nr tpgid flags minflt cminflt
  // majflt cmajflt utime stime cutime cstime priority nice num_threads itrealvalue
  // starttime vsize rss.
  if (!fields.Read(stat.ppid) || !fields.Skip(5) || !fields.Read(stat.minor_faults) ||
      !fields.Skip(1) || !fields.Read(stat.major_faults) || !fields.Skip(1) ||
      !fields.Read(stat.user_ticks) || !fields.Read(stat.system_ticks) || !fields.Skip(2) ||
      !fields.Read(stat.priority) || !fields.Read(stat.nice) || !fields.Read(stat.threads) ||
      !fields.Skip(1) || !fields.Read(stat.start_ticks) || !fields.Read(stat.virtual_bytes) ||
      !fields.Read(stat.resident_pages))
    return std::nullopt;
  if (stat.ppid < 0) return std::nullopt;
  return stat;
}

std::optional<ProcessStat> ReadProcessStat(int pid, const std::string& root) {
  std::optional<std::string> text = ReadSmallFile(ProcessPath(root, pid, "stat"));
  if (!text) return std::nullopt;
  return ParseProcessStat(*text);
}

std::vector<int> ListProcessIds(const std::string& root) {
  std::vector<int> pids;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(root.c_str()), closedir);
  if (!dir) return pids;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name(entry->d_name);
    int pid = 0;
    std::from_chars_result result = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (name.empty() || result.ec != std::errc() || result.ptr != name.data() + name.size() ||
        pid < 0 || name[0] == '+' || name[0] == '-')
      continue;
    pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::string CommandLineText(std::string_view raw, size_t cap) {
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  std::string line(raw.substr(0, cap));
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

std::string ReadCommandLine(int pid, size_t cap, const std::string& root) {
  std::optional<std::string> raw = ReadSmallFile(ProcessPath(root, pid, "cmdline"));
  if (!raw) return "";
  return CommandLineText(*raw, cap);
}

std::string ReadExecutablePath(int pid, const std::string& root) {
  const std::string link = ProcessPath(root, pid, "exe");
  std::string target(4096, '\0');
  const ssize_t length = readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return "";
  target.resize(static_cast<size_t>(length));
  return target;
}

uint64_t TicksPerSecond() {
  const long ticks = sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<uint64_t>(ticks) : 100;
}

}  // namespace procfs
