#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "jredeploy/cabinet.h"
#include "jredeploy/deploy.h"
#include "jredeploy/directories.h"
#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"

namespace jredeploy {

namespace {

// Copies from into to whole: a temporary file beside to, synced and renamed over it, so
// that an uninstaller in its place is never half written. 0 or the error number.
int CopyProgram(const std::string& from, const std::string& to) {
  int source = qfn::OpenRegularFile(from);
  if (source < 0) return errno;
  std::string temporary = to + ".XXXXXX";
  int target = mkostemp(temporary.data(), O_CLOEXEC);
  if (target < 0) {
    const int error = errno;
    close(source);
    return error;
  }
  int error = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t got = read(source, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    for (ssize_t done = 0; done < got && error == 0;) {
      ssize_t put = write(target, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0)
        error = errno;
      else
        done += put;
    }
    if (error != 0) break;
  }
  if (error == 0 && (fchmod(target, 0755) != 0 || fsync(target) != 0)) error = errno;
  close(source);
  if (close(target) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), to.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
  return error;
}

}  // namespace

int InstallJava(const std::string& filesDirectory, const std::string& installDirectory,
                const std::string& ownFile) {
  MethodTrace trace("InstallJava");
  trace.Write("FilesPath ..." + filesDirectory);
  trace.Write("InstallPath.." + installDirectory);
  trace.SetExitValue("4");
  if (ExpandCabFile(filesDirectory, installDirectory) != 0) {
    trace.Write("ExpandCabFile failed, cannot continue.");
    return kFailed;
  }
  trace.Write("ExpandCabFile successful!");
  if (CreateJavaRegKeys(installDirectory) != 0) {
    trace.Write("CreateJavaRegKeys failed, cannot conintue.");
    return kFailed;
  }
  const char* systemRoot = BSS1_GetEnv("SystemRoot", nullptr);
  std::string directory =
      systemRoot != nullptr && *systemRoot != '\0' ? systemRoot : qfn::HomeDirectory();
  if (directory.back() != '/') directory += '/';
  const size_t slash = ownFile.rfind('/');
  if (slash == std::string::npos) {
    trace.Write("Cannot copy uninstall file: " + ownFile + " to " + directory);
    return kFailed;
  }
  const std::string copy = directory + ownFile.substr(slash + 1);
  if (int error = CopyProgram(ownFile, copy); error != 0) {
    trace.Writef("Cannot copy %s to %s ERROR: %s", ownFile.c_str(), copy.c_str(),
                 ErrorText(error).c_str());
    return kFailed;
  }
  if (CreateJavaUninstallKeys(copy) != 0) {
    trace.Write("CreateJavaUninstallKeys failed!");
    return kFailed;
  }
  trace.SetExitValue("0");
  return kSuccess;
}

}  // namespace jredeploy
