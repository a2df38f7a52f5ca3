// The metafile agent's instances and their environment files: the instance a managed
// system name names, the file of an instance, and the rewrite of its startup provider
// list, which replaces the file only once the new content is complete on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "qfn/ras1.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

constexpr char kStartupSetting[] = "QAVA_STARTUP_DP";
constexpr char kEnvironmentFileName[] = "qavenv";

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the ".copy" file anew (never through a link left in its place) with the mode of
// the file it will replace, and flushes it to disk before it is renamed over that file.
bool WriteCopy(const std::string& copy, const std::string& text, mode_t mode) {
  if (unlink(copy.c_str()) != 0 && errno != ENOENT) return false;
  const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written) unlink(copy.c_str());
  return written;
}

}  // namespace

std::string RewriteStartupParms(const std::string& content, const std::string& list) {
  const std::string setting = std::string(kStartupSetting) + "=" + list + "\r\n";
  std::string rewritten;
  bool found = false;
  for (const std::string& line : LinesOf(content)) {
    if (line.find(kStartupSetting) != std::string::npos) {
      rewritten += setting;
      found = true;
    } else {
      rewritten += line + "\n";
    }
  }
  // Without the setting the agent would never start the provider the list was extended for.
  if (!found) rewritten += setting;
  return rewritten;
}

}  // namespace qpl_service

using qpl_service::Narrow;

QPL::String getZjInstanceName(const QPL::String& msn) {
  RAS1_DECLARE("QPL");
  const std::string name = Narrow(msn);
  std::string instance;
  const size_t marker = name.find(":ZJ");
  if (marker != std::string::npos && marker != 0) {
    const std::string front = name.substr(0, marker);
    const size_t colon = front.find(':');
    if (colon != std::string::npos && colon != 0) instance = front.substr(0, colon);
  }
  RAS1_TRACE(RAS1_DETAIL, "Returning instance <%s> for managed system name <%s>", instance.c_str(),
             name.c_str());
  return QPL::String(instance.c_str());
}

QPL::String getZjConfigFileName(const QPL::String& instance) {
  RAS1_DECLARE("QPL");
  std::string path = qpl_service::AgentsDirectory() + "/" + qpl_service::kEnvironmentFileName;
  if (instance.length() > 0) path += "_" + Narrow(instance);
  RAS1_TRACE(RAS1_DETAIL, "Config file for instance [%s] is [%s]", Narrow(instance).c_str(),
             path.c_str());
  return QPL::String(path.c_str());
}

bool changeZjStartupParms(QPL::String file, QPL::String list, QPL::String instance) {
  RAS1_DECLARE("QPL");
  const std::string path = Narrow(file);
  RAS1_TRACE(RAS1_DETAIL, "Writing startup parms [%s] to config file [%s] instance [%s]",
             Narrow(list).c_str(), path.c_str(), Narrow(instance).c_str());
  const std::string content = qpl_service::ReadWholeFile(path, nullptr);
  struct stat status {};
  if (content.empty() || stat(path.c_str(), &status) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Contents of config file [%s] was empty", path.c_str());
    return false;
  }
  const std::string copy = path + ".copy";
  if (!qpl_service::WriteCopy(copy, qpl_service::RewriteStartupParms(content, Narrow(list)),
                              status.st_mode & 07777)) {
    RAS1_TRACE(RAS1_ERROR, "Failed to write to file %s", path.c_str());
    return false;
  }
  QPL::String directory;
  if (!getDirFromPath(file, directory)) return false;
  // One rename: the file holds its old content until the new one is complete in its place.
  if (rename(copy.c_str(), path.c_str()) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Failed to put [%s] in place of config file [%s], errno %d",
               copy.c_str(), path.c_str(), errno);
    return false;
  }
  const int directoryFd = open(Narrow(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd >= 0) {
    fsync(directoryFd);  // the rename itself survives a crash
    close(directoryFd);
  }
  return true;
}
