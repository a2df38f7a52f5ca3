// Whole-file copies of the agents' configuration.
#include "file_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qfn/file_replace.h"
#include "qfn/regular_file.h"
#include "svccomponents/text_file.h"

namespace svcagents {

bool ReadWholeFile(const std::string& path, std::string* bytes, mode_t* mode) {
  int fd = qfn::OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat status {};
  bool ok =
      fstat(fd, &status) == 0 && static_cast<size_t>(status.st_size) <= svccomponents::kTextFileCap;
  if (ok) {
    bytes->assign(static_cast<size_t>(status.st_size), '\0');
    size_t done = 0;
    while (ok && done < bytes->size()) {
      ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0;
      if (ok) done += static_cast<size_t>(got);
    }
    *mode = status.st_mode & 07777;
  }
  close(fd);
  return ok;
}

bool CopyWholeFile(const std::string& from, const std::string& to) {
  std::string bytes;
  mode_t mode = 0600;
  return ReadWholeFile(from, &bytes, &mode) && qfn::ReplaceFile(to, bytes, mode) == 0;
}

}  // namespace svcagents
