// QPL::Util: the product's directories, the host name, path tests and directory creation.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qpl/util.h"
#include "trace.h"

namespace QPL {
namespace {

// A directory computed once: a failed computation is tried again at the next call.
class DirectoryCache {
 public:
  bool get(String& out, bool (*compute)(String&)) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (value_.length() == 0) compute(value_);
    out = value_;
    return out.length() > 0;
  }

 private:
  std::mutex mutex_;
  String value_;
};

// Never destroyed: a host may exit while its task threads still start commands, which
// look the directories up, and a cache destroyed at the exit would be read after its end.
DirectoryCache& HomeCache() {
  static DirectoryCache& cache = *new DirectoryCache;
  return cache;
}
DirectoryCache& ConfigCache() {
  static DirectoryCache& cache = *new DirectoryCache;
  return cache;
}
DirectoryCache& DepotCache() {
  static DirectoryCache& cache = *new DirectoryCache;
  return cache;
}

const char* InstallHomeSetting() {
  const char* value = BSS1_GetEnv("QUENDAL_HOME", nullptr);
  return value ? value : std::getenv("QUENDAL_HOME");
}

std::string Narrow(const String& text) { return static_cast<const char*>(text.c_str()); }

void EndWithSeparator(String& path) {
  if (path.length() == 0 || path[path.length() - 1] != u'/') path.append(u'/');
}

}  // namespace

bool Util::getQuendalHomeDir(String& home) { return HomeCache().get(home, initQuendalHomeDir); }
bool Util::getQuendalConfigDir(String& directory) { return ConfigCache().get(directory, initQuendalConfigDir); }
bool Util::getAgentDepotDir(String& directory) { return DepotCache().get(directory, initAgentDepotDir); }

bool Util::initQuendalHomeDir(String& home) {
  QPL_TRACE_DECLARE();
  const char* value = InstallHomeSetting();
  if (!value) {
    RAS1_TRACE(RAS1_ERROR, "Environment variable %s, does not exist\n", "QUENDAL_HOME");
    home.clear();
    return false;
  }
  home = String(qfn::NativePath(value).c_str());
  home.trim();
  if (!pathExists(home)) {
    RAS1_TRACE(RAS1_ERROR, "Quendal Home directory, %s, does not exist\n", value);
    home.clear();
    return false;
  }
  EndWithSeparator(home);
  return true;
}

bool Util::initQuendalConfigDir(String& directory) {
  QPL_TRACE_DECLARE();
  const char* value = InstallHomeSetting();
  if (!value) {
    RAS1_TRACE(RAS1_ERROR, "Environment variable %s, does not exist\n", "QUENDAL_HOME");
    directory.clear();
    return false;
  }
  directory = String(qfn::NativePath(value).c_str());
  directory.trim();
  EndWithSeparator(directory);
  directory.append(String(kAgentsDirectory)).append(u'/');
  if (!pathExists(directory)) {
    RAS1_TRACE(RAS1_ERROR, "Quendal Config directory, %s, does not exist\n", Narrow(directory).c_str());
    directory.clear();
    return false;
  }
  return true;
}

bool Util::initAgentDepotDir(String& directory) {
  QPL_TRACE_DECLARE();
  bool ok = true;
  if (const char* value = BSS1_GetEnv("MOVANTADEPLOY_AGENTDEPOT", nullptr)) {
    directory = String(qfn::NativePath(value).c_str());
  } else {
    RAS1_TRACE(RAS1_ERROR, "Staging dir environment variable \"%s\" is not set\n", "MOVANTADEPLOY_AGENTDEPOT");
    if (!getQuendalHomeDir(directory)) {
      RAS1_TRACE(RAS1_ERROR, "QUENDALHOME not set. No idea what to use as a staging dir\n");
      ok = false;
    }
  }
  if (ok && !pathExists(directory)) {
    std::string path = Narrow(directory);
    int rc = createDir(path.data());
    if (rc == 0) {
      RAS1_TRACE(RAS1_DETAIL, "Successfully created staging dir %s\n", path.c_str());
    } else {
      RAS1_TRACE(RAS1_ERROR, "Failed to create staging dir %s Return Code was %i\n", path.c_str(), rc);
      ok = false;
    }
  }
  if (ok)
    EndWithSeparator(directory);
  else
    directory.clear();
  RAS1_TRACE(RAS1_DETAIL, "Agent depot dir is \"%s\"\n", Narrow(directory).c_str());
  return ok;
}

String Util::getHostName() {
  char name[1024] = {};
  if (gethostname(name, sizeof name - 1) != 0) return String();
  return String(name);
}

bool Util::pathExists(const String& path) {
  QPL_TRACE_DECLARE();
  std::string native = qfn::NativePath(Narrow(path));
  bool exists = access(native.c_str(), F_OK) == 0;
  RAS1_TRACE(RAS1_DETAIL, exists ? "Path [%s] exists\n" : "Path [%s] does not exist\n", native.c_str());
  return exists;
}

int Util::fso_test(char* path) {
  if (!path) return 2;
  size_t length = std::strlen(path);
  if (length && path[0] == '"') {
    size_t skip = 0;
    while (skip < length && static_cast<unsigned char>(path[skip]) <= 0x22) ++skip;
    std::memmove(path, path + skip, length - skip + 1);
    length -= skip;
  }
  for (char trailing : {'"', '/', '\\'})
    while (length && path[length - 1] == trailing) path[--length] = '\0';
  if (length == 0) return 2;
  struct stat status {};
  if (stat(qfn::NativePath(path).c_str(), &status) != 0) return 2;
  return S_ISDIR(status.st_mode) ? 0 : 1;
}

int Util::createDir(char* path) {
  QPL_TRACE_DECLARE();
  std::string native = qfn::NativePath(path ? path : "");
  size_t first = native.find('/');
  if (first == std::string::npos) {
    RAS1_TRACE(RAS1_ERROR, "Could not create directory %s, nothing to create\n", native.c_str());
    return 1;
  }
  // Every prefix before a further separator, parents first; the part before the first
  // separator is never created.
  for (size_t at = native.find('/', first + 1); at != std::string::npos && at + 1 < native.size();
       at = native.find('/', at + 1)) {
    std::string prefix = native.substr(0, at);
    if (pathExists(String(prefix.c_str()))) continue;
    RAS1_TRACE(RAS1_DETAIL, "Making directory %s\n", prefix.c_str());
    if (mkdir(prefix.c_str(), 0777) != 0) {
      int error = errno;
      RAS1_TRACE(RAS1_ERROR, "Failed to make directory %s, return code status\n", prefix.c_str());
      return error;
    }
  }
  RAS1_TRACE(RAS1_DETAIL, "Making final directory %s\n", native.c_str());
  if (mkdir(native.c_str(), 0777) != 0) {
    int error = errno;
    RAS1_TRACE(RAS1_ERROR, "Failed to make directory %s, return code status\n", native.c_str());
    return error;
  }
  return 0;
}

}  // namespace QPL
