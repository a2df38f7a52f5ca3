#include "svcapplet/jar_file.h"

#include <sys/stat.h>

#include <utility>

#include "qfn/path.h"
#include "svcbase/install_root.h"
#include "svcbase/log.h"

namespace svcapplet {

CJarFile::CJarFile(std::string name, std::string description)
    : name_(std::move(name)), description_(std::move(description)) {}

CJarFile::CJarFile(std::string source, std::string name, std::string version)
    : source_(std::move(source)), name_(std::move(name)), version_(std::move(version)) {}

std::string InstalledClassesDirectory() { return svcbase::GetMovantaHome() + "/YLQ/classes"; }

bool JarFilePresent(const std::string& directory, const std::string& name) {
  if (name.empty() || name == "." || name.find_first_of("/\\") != std::string::npos ||
      name.find("..") != std::string::npos)
    return false;
  std::string native = qfn::NativePath(directory);
  std::string resolved;
  if (!qfn::ResolveUnder(native + "/" + name, native, &resolved)) return false;
  struct stat status {};
  return ::stat(resolved.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool CJarFile::CheckJarExists(const std::string& name) {
  bool found = JarFilePresent(InstalledClassesDirectory(), name);
  svcbase::LogWrite("SEARCH - jar name = " + name + (found ? " *FOUND*\n" : " *NOT-FOUND*\n"));
  return found;
}

}  // namespace svcapplet
