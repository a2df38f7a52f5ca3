#include "jredeploy/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "jredeploy/method_trace.h"
#include "qfn/system_error.h"

namespace jredeploy {

std::string ErrorText(int error) {
  std::string kept;
  for (char c : qfn::SystemErrorText(error))
    if (c != '\r' && c != '\n') kept += c;
  return kept.empty() ? "#" + std::to_string(error) + " could not be formatted." : kept;
}

void CreateDirectoryTree(const std::string& path) {
  MethodTrace trace("CreateDirectoryTree");
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    parts.push_back(
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // parts[0] is what stands before the first "/": empty for an absolute path.
  if (static_cast<int>(parts.size()) - 1 >= kMaxDirectoryParts + 1) {
    trace.Writef("%s has more than %d branches, cannot create tree, cannot continue", path.c_str(),
                 kMaxDirectoryParts);
    return;
  }
  std::string partial = parts[0];
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) partial += "/" + parts[i];
    if (partial.empty() || (i > 0 && parts[i].empty())) continue;
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      trace.Writef("Cannot create directory %s, error %d", partial.c_str(), errno);
      return;
    }
  }
}

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Empties the directory open as fd (owned here), staying on device.
void EmptyDirectory(int fd, const std::string& path, dev_t device, const MethodTrace& trace);

void RemoveEntry(int parent, const std::string& name, const std::string& path, dev_t device,
                 const MethodTrace& trace) {
  struct stat entry {};
  if (fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    trace.Writef("File %s could not be deleted, ERROR: %s", path.c_str(), ErrorText(errno).c_str());
    return;
  }
  if (!S_ISDIR(entry.st_mode)) {
    // Files, links, FIFOs and devices alike: the name goes, its target stays.
    if (unlinkat(parent, name.c_str(), 0) != 0)
      trace.Writef("File %s could not be deleted, ERROR: %s", path.c_str(),
                   ErrorText(errno).c_str());
    return;
  }
  MethodTrace inner("DeleteDirectory");
  inner.Write("DeleteDirectory.." + path);
  if (entry.st_dev != device) {
    inner.Writef("Request to delete %s aborted, it is on another file system", path.c_str());
    return;
  }
  int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  EmptyDirectory(fd, path, device, inner);
  if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0)
    inner.Writef("Delete Directory %s", path.c_str());
  else
    inner.Writef("Delete Directory %s failed, ERROR: %s", path.c_str(), ErrorText(errno).c_str());
}

void EmptyDirectory(int fd, const std::string& path, dev_t device, const MethodTrace& trace) {
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  for (const std::string& name : names)
    RemoveEntry(dirfd(dir.get()), name, path + "/" + name, device, trace);
}

bool IsRootOrBelowIt(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty() || trimmed == "/") return true;
  return trimmed[0] == '/' && trimmed.find('/', 1) == std::string::npos;
}

}  // namespace

void DeleteDirectory(const std::string& path) {
  MethodTrace trace("DeleteDirectory");
  trace.Write("DeleteDirectory.." + path);
  // Judged on the resolved path too, so that "/usr/.." or a link to "/" counts as "/".
  char resolved[PATH_MAX];
  if (IsRootOrBelowIt(path) ||
      (realpath(path.c_str(), resolved) != nullptr && IsRootOrBelowIt(resolved))) {
    trace.Writef("Request to delete %s aborted, appears to be the root directory", path.c_str());
    return;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat self {};
  if (fstat(fd, &self) != 0) {
    close(fd);
    return;
  }
  EmptyDirectory(fd, path, self.st_dev, trace);
  if (rmdir(path.c_str()) == 0)
    trace.Writef("Delete Directory %s", path.c_str());
  else
    trace.Writef("Delete Directory %s failed, ERROR: %s", path.c_str(), ErrorText(errno).c_str());
}

}  // namespace jredeploy
