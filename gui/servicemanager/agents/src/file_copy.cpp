// Whole-file copies of the agents' configuration.
#include "file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

bool CopyLargeFile(const std::string& from, const std::string& to) {
  int in = qfn::OpenRegularFile(from);
  if (in < 0) return false;
  struct stat status {};
  std::string temporary = to + ".XXXXXX";
  int out = fstat(in, &status) == 0 ? mkostemp(temporary.data(), O_CLOEXEC) : -1;
  bool ok = out >= 0;
  std::vector<char> buffer(64 * 1024);
  while (ok) {
    ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      ok = put > 0;
      if (ok) done += put;
    }
  }
  close(in);
  if (out >= 0) {
    ok = ok && fchmod(out, status.st_mode & 07777) == 0 && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    ok = ok && rename(temporary.c_str(), to.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
  }
  return ok;
}

}  // namespace svcagents
