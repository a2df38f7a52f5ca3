// Whole-file replacement of a state file through a temporary file and a rename.
#include "state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qavsnmp {

// Writes the text under a unique name in the target's own directory, so the rename stays within
// one file system and swaps the file in one step. Short writes continue where they stopped and
// interrupted ones are retried. The rename happens only after write, fsync and close all succeed;
// otherwise the temporary file is removed and errno is restored, since unlink may change it.
bool ReplaceStateFile(const std::string& path, const std::string& text,
                      const std::function<void()>& beforeRename) {
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  bool written = done == text.size() && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (written && beforeRename) beforeRename();
  if (!written || rename(name.data(), path.c_str()) != 0) {
    if (written) saved = errno;
    unlink(name.data());
    errno = saved;
    return false;
  }
  return true;
}

}  // namespace qavsnmp
