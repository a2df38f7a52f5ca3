#include "started_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace gnxhost {
namespace {

// A process's descriptors are looked at up to this many: a client holds a handful.
constexpr int kMaxDescriptorsLooked = 65536;

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// The process group of the process, from its stat line (the fifth field, after the
// command's parenthesised name, which may hold anything); -1 when it cannot be read.
pid_t ProcessGroupOf(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  char line[1024];
  const ssize_t got = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (got <= 0) return -1;
  line[got] = '\0';
  const char* name_end = std::strrchr(line, ')');
  if (name_end == nullptr) return -1;
  char state = 0;
  int parent = 0, group = 0;
  if (std::sscanf(name_end + 1, " %c %d %d", &state, &parent, &group) != 3) return -1;
  return static_cast<pid_t>(group);
}

bool ProcessHoldsSocket(const char* pid, const std::string& link) {
  const std::string path = std::string("/proc/") + pid + "/fd";
  Directory descriptors(opendir(path.c_str()));
  if (!descriptors) return false;
  int looked = 0;
  while (dirent* entry = readdir(descriptors.get())) {
    if (entry->d_name[0] == '.') continue;
    if (++looked > kMaxDescriptorsLooked) break;
    char target[64];
    const std::string descriptor = path + "/" + entry->d_name;
    const ssize_t length = readlink(descriptor.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    if (static_cast<size_t>(length) == link.size() &&
        link.compare(0, link.size(), target, static_cast<size_t>(length)) == 0)
      return true;
  }
  return false;
}

}  // namespace

bool ProcessGroupHoldsSocket(pid_t group, uint64_t inode) {
  if (group <= 0 || inode == 0) return false;
  const std::string link = "socket:[" + std::to_string(inode) + "]";
  Directory processes(opendir("/proc"));
  if (!processes) return false;
  while (dirent* entry = readdir(processes.get())) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (ProcessGroupOf(entry->d_name) != group) continue;
    if (ProcessHoldsSocket(entry->d_name, link)) return true;
  }
  return false;
}

}  // namespace gnxhost
