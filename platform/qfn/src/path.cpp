// The suite's path helper.
#include "qfn/path.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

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
  const char* home = std::getenv("QUENDAL_HOME");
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

}  // namespace qfn
