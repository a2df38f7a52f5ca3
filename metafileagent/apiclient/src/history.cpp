// Command history files: short-lived command programs started by one parent keep the
// handle key between runs in ./QAVPINIT_<parent pid>. The file is never opened through
// a symbolic link, is created owner-only, and is rewritten through a fresh temporary
// file renamed into place, so a link planted in a shared directory is never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "client.h"
#include "history_line.h"

namespace qavclient {
namespace {

// A history file holds a boot time and one line per program: far less than this.
constexpr std::size_t kLargestFile = 64 * 1024;

std::string history_path() { return "./QAVPINIT_" + std::to_string(::getppid()); }

void trace(const std::string& text) { verbose_line("----- ", text); }

// The file's lines, or nothing when it cannot be opened (a link included).
std::optional<std::vector<std::string>> read_lines(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string all;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0 && all.size() < kLargestFile) {
    all.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return split_history_lines(all.substr(0, kLargestFile));
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool append_line(const std::string& path, const std::string& line, bool create) {
  int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return false;
  bool written = write_all(fd, line);
  ::close(fd);
  return written;
}

}  // namespace
}  // namespace qavclient

extern "C" void dp_SaveCommandEnvironment(DP_API_Handle* handle, const char* application) {
  using namespace qavclient;
  DP_API_Handle* live = find_handle(handle);
  if (live == nullptr || application == nullptr) return;
  std::string path = history_path();
  std::optional<std::vector<std::string>> lines = read_lines(path);
  if (lines && !lines->empty() && history_number(lines->front()) != live->server_boot_time) {
    ::unlink(path.c_str());  // the keys of an earlier run of the server
    lines.reset();
  }
  if (!lines) {
    if (!append_line(path, std::to_string(live->server_boot_time) + "\n", true)) {
      trace("qavpscev Command history file " + path + " cannot be created");
      return;
    }
    lines = std::vector<std::string>{std::to_string(live->server_boot_time)};
  }
  for (std::size_t i = 1; i < lines->size(); ++i) {
    std::optional<int> key = history_key_for((*lines)[i], application);
    if (key && *key == live->key) return;
  }
  if (live->key == 0) return;
  std::string line = std::string(application) + "#" + std::to_string(live->key) + "\n";
  if (!append_line(path, line, false))
    trace("qavpscev Command history file " + path + " not updated");
}

extern "C" void dp_GetCommandEnvironment(DP_API_Handle* handle, const char* application,
                                         const char* boot_time) {
  using namespace qavclient;
  DP_API_Handle* live = find_handle(handle);
  if (live == nullptr) return;
  std::string path = history_path();
  std::optional<std::vector<std::string>> lines = read_lines(path);
  live->key = 0;
  if (!lines) {
    trace("qavpgcev Command history file " + path + " does not exist");
  } else if (!lines->empty() &&
             (boot_time == nullptr || std::atoi(boot_time) == history_number(lines->front()))) {
    if (application != nullptr) {
      for (std::size_t i = 1; i < lines->size(); ++i) {
        if (std::optional<int> key = history_key_for((*lines)[i], application)) {
          live->key = static_cast<std::uint16_t>(*key);
          break;
        }
      }
    } else if (lines->size() > 1) {
      if (std::optional<int> key = history_any_key(lines->back())) {
        live->key = static_cast<std::uint16_t>(*key);
      }
    }
  }
  trace("qavpgcev exit, Handle key " + std::to_string(live->key));
}

extern "C" void dp_ClearCommandEnvironment(DP_API_Handle* handle) {
  using namespace qavclient;
  DP_API_Handle* live = find_handle(handle);
  if (live == nullptr) return;
  std::string path = history_path();
  std::optional<std::vector<std::string>> lines = read_lines(path);
  if (!lines) {
    trace("qavpccev Command history file " + path + " does not exist");
    return;
  }
  std::string kept;
  bool dropped = false;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    std::optional<int> key = i == 0 ? std::nullopt : history_any_key((*lines)[i]);
    if (key && *key == live->key) {
      trace("qavpccev Command handle key " + std::to_string(live->key) + " found");
      dropped = true;
      continue;
    }
    kept += (*lines)[i] + "\n";
  }
  if (!dropped) return;
  char temporary[] = "./QAVPTEMP_XXXXXX";
  int fd = ::mkstemp(temporary);
  if (fd < 0) return;
  bool written = write_all(fd, kept) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary, path.c_str()) != 0) ::unlink(temporary);
}
