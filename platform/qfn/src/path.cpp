// The suite's path helper.
#include "qfn/path.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "internal.h"

namespace qfn {

std::string NativePath(std::string_view path) {
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    path.remove_prefix(2);
  std::string native;
  native.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !native.empty() && native.back() == '/') continue;
    native += c;
  }
  return native;
}

std::string HomeDirectory() {
  // A home the program found itself (BSS1_PutEnv) wins: it changes no process environment
  // once threads run.
  const char* home = detail::PutValue("QUENDAL_HOME");
  if (home == nullptr) home = std::getenv("QUENDAL_HOME");
  if (!home || !*home) return "/opt/quendal";
  std::string native = NativePath(home);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

std::string LibraryDirectory() {
  const char* directory = std::getenv("QUENDAL_LIB_DIR");
  if (directory && *directory) return NativePath(directory);
  return HomeDirectory() + "/lib";
}

std::string LoadedLibraryDirectory() {
  Dl_info library{};
  if (dladdr(reinterpret_cast<void*>(&LoadedLibraryDirectory), &library) == 0 || !library.dli_fname)
    return std::string();
  std::string path = library.dli_fname;
  size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos) return std::string();
  return path.substr(0, slash);
}

std::string InstallPath(std::string_view relative) {
  std::string native = NativePath(relative);
  while (!native.empty() && native.front() == '/') native.erase(0, 1);
  return HomeDirectory() + "/" + native;
}

bool ResolveUnder(std::string_view path, std::string_view directory, std::string* resolved) {
  namespace fs = std::filesystem;
  std::string native = NativePath(path);
  if (native.empty() || directory.empty()) return false;
  for (const auto& part : fs::path(native))
    if (part == "..") return false;
  std::error_code error;
  fs::path base = fs::weakly_canonical(fs::path(NativePath(directory)), error);
  if (error) return false;
  fs::path full = native.front() == '/' ? fs::path(native) : base / native;
  // A dangling link would be taken as a plain name below, yet writing through it creates
  // its target wherever that is: refuse it.
  fs::path prefix;
  for (const auto& part : full) {
    prefix /= part;
    if (fs::is_symlink(fs::symlink_status(prefix, error)) && !fs::exists(prefix, error)) return false;
  }
  fs::path real = fs::weakly_canonical(full, error);
  if (error) return false;
  // Inside when every part of the base starts the resolved path.
  auto b = base.begin(), r = real.begin();
  for (; b != base.end(); ++b, ++r) {
    if (b->empty()) continue;  // a trailing separator of the base
    if (r == real.end() || *b != *r) return false;
  }
  if (resolved) *resolved = real.string();
  return true;
}

namespace {

// The parts of a relative path, "." and empty parts left out; false for a way out.
bool SplitBeneath(std::string_view relative, std::vector<std::string>& parts) {
  if (!relative.empty() && relative.front() == '/') return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return true;
}

}  // namespace

// Every directory on the way and the file itself opened with O_NOFOLLOW below the one
// before.
int OpenBeneathByWalk(int directory_fd, std::string_view relative, int flags) {
  std::vector<std::string> parts;
  if (!SplitBeneath(relative, parts)) {
    errno = EXDEV;
    return -1;
  }
  if (parts.empty()) return openat(directory_fd, ".", flags | O_CLOEXEC);
  int current = directory_fd;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = openat(current, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    // O_PATH with O_NOFOLLOW opens a link itself; O_DIRECTORY then refuses it as no directory.
    struct stat info {};
    if (next < 0 && error == ENOTDIR &&
        fstatat(current, parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode))
      error = ELOOP;
    if (current != directory_fd) close(current);
    if (next < 0) {
      errno = error;
      return -1;
    }
    current = next;
  }
  int fd = openat(current, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  int error = errno;
  if (current != directory_fd) close(current);
  errno = error;
  return fd;
}

int OpenBeneath(int directory_fd, std::string_view relative, int flags) {
  // The kernel lets a ".." pass that stays beneath; here every ".." part is refused.
  std::vector<std::string> parts;
  if (!SplitBeneath(relative, parts)) {
    errno = EXDEV;
    return -1;
  }
#ifdef SYS_openat2
  std::string path(relative.empty() ? std::string_view(".") : relative);
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  long fd = syscall(SYS_openat2, directory_fd, path.c_str(), &how, sizeof how);
  // ENOSYS: an older kernel; EPERM: a filter that does not know the call.
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
#endif
  return OpenBeneathByWalk(directory_fd, relative, flags);
}

}  // namespace qfn
