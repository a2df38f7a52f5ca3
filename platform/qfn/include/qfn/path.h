// The suite's one path helper: Windows-style paths to native ones, the install directory,
// and checks that a path stays inside a directory.
#pragma once

#include <string>
#include <string_view>

namespace qfn {

// "\" and "/" both separate; a leading drive letter ("C:") is dropped; repeated separators
// become one. "C:\logs\x.log" -> "/logs/x.log", "etc\qtr.env" -> "etc/qtr.env".
std::string NativePath(std::string_view path);

// The install directory: QUENDAL_HOME (as given to BSS1_PutEnv, else of the process
// environment), else "/opt/quendal".
std::string HomeDirectory();
// The product's library directory: QUENDAL_LIB_DIR, else HomeDirectory() + "/lib".
std::string LibraryDirectory();
// The absolute directory this base library was loaded from, where the build and an
// install put the suite's libraries side by side; empty when it cannot be told. Modules
// the suite loads on demand are found there, never in a directory a setting names.
std::string LoadedLibraryDirectory();
// HomeDirectory() joined with the native form of relative.
std::string InstallPath(std::string_view relative);

// Resolves path (native form; a relative path is taken relative to directory) and tells
// whether it lies in or under directory: a path with a ".." part is refused, and symbolic
// links are followed for the parts that exist, so a link pointing out of the directory is
// refused too, and so is a dangling link (writing through it would create its target). On success resolved (may be null) gets the resolved absolute path.
bool ResolveUnder(std::string_view path, std::string_view directory, std::string* resolved);

// Opens relative, a "/"-separated path below the directory open as directory_fd, with the
// open flags; nothing on the way may be a symbolic link and nothing may lead out of the
// directory (a ".." part or an absolute path). One openat2 call with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS, or, where the kernel has no openat2, a walk of the parts, each
// opened with O_NOFOLLOW. The descriptor (close-on-exec), or -1 with errno: ELOOP for a
// symbolic link, EXDEV for a way out, else what open gives (ENOENT, ENOTDIR, ...).
int OpenBeneath(int directory_fd, std::string_view relative, int flags);
// The walk alone, as OpenBeneath takes it on a kernel without openat2.
int OpenBeneathByWalk(int directory_fd, std::string_view relative, int flags);

}  // namespace qfn
