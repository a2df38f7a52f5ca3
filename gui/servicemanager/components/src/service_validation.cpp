// The check before an instance is configured: its program refreshed from the base
// program beside it, its imports walked, its dependency services looked up.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qfn/file_replace.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/service_config_object.h"
#include "svccomponents/service_operations.h"
#include "svcimage/pe_import_walker.h"
#include "texts.h"

namespace svccomponents {

namespace {

constexpr int kDependencyString = 6366;
// A base program larger than this is not copied.
constexpr off_t kProgramCopyCap = off_t{1} << 30;

struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

std::string FileTime(const struct stat& status) {
  struct tm local {};
  localtime_r(&status.st_mtime, &local);
  char text[32] = {};
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// The base program in the directory: its name as the descriptor writes it, or without
// its ".EXE", found without regard to case; empty when neither is a regular file there.
std::string FindBaseProgram(const std::string& directory, const std::string& base) {
  std::vector<std::string> names{base};
  if (base.size() > 4 && SameText(base.substr(base.size() - 4), ".EXE"))
    names.push_back(base.substr(0, base.size() - 4));
  for (const std::string& name : names) {
    std::string path = FindFileNoCase(directory, name);
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return path;
  }
  return std::string();
}

// Replaces the instance's program with the base program's bytes and mode: a temporary
// file beside it renamed over it. Both must be plain names inside the directory.
bool CopyProgram(const svcbase::MethodTrace& trace, const std::string& directory,
                 const std::string& base, const std::string& instance) {
  std::string baseName = base.substr(base.rfind('/') + 1);
  std::string instanceName = instance.substr(instance.rfind('/') + 1);
  std::string from, to;
  if (!IsPlainName(baseName) || !IsPlainName(instanceName) ||
      !qfn::ResolveUnder(baseName, directory, &from) ||
      !qfn::ResolveUnder(instanceName, directory, &to)) {
    trace.Log("not copying " + base + " over " + instance + ": outside " + directory);
    return false;
  }
  Descriptor source(qfn::OpenRegularFile(from));
  struct stat status {};
  if (source.fd < 0 || fstat(source.fd, &status) != 0 || status.st_size > kProgramCopyCap) {
    trace.Log("not copying " + from + ": " +
              (source.fd < 0 ? std::strerror(errno) : "unreadable or too large"));
    return false;
  }
  std::string bytes(static_cast<size_t>(status.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = read(source.fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      trace.Log("not copying " + from + ": read failed");
      return false;
    }
    done += static_cast<size_t>(got);
  }
  int error = qfn::ReplaceFile(to, bytes, status.st_mode & 07777);
  if (error != 0) {
    trace.Log("copy of " + from + " over " + to + " failed: " + std::strerror(error));
    return false;
  }
  trace.Log("copied " + from + " over " + to);
  return true;
}

}  // namespace

int CServiceConfigObject::ValidateServiceExe(std::string* missing) {
  svcbase::MethodTrace trace("CServiceConfigObject::ValidateServiceExe", m_IniFilePath);
  CServiceNT* service = MainService();
  if (service == nullptr) {
    trace.SetExitText("0");
    return 0;
  }
  std::string program = qfn::NativePath(service->GetExecutablePath());
  std::string directory = program.substr(0, program.rfind('/') + 1);
  if (directory.empty()) directory = ".";
  if (!SameText(service->GetExecutableName() + ".EXE", serviceBaseProgram_)) {
    if (!IsPlainName(serviceBaseProgram_)) {
      trace.Log("not copying " + serviceBaseProgram_ + ": not a file name in " + directory);
      trace.SetExitText("1");
      return 1;
    }
    std::string base = FindBaseProgram(directory, serviceBaseProgram_);
    struct stat baseStatus {
    }, programStatus{};
    if (base.empty() || stat(base.c_str(), &baseStatus) != 0) {
      trace.Log("base program " + serviceBaseProgram_ + " not found in " + directory);
    } else if (stat(program.c_str(), &programStatus) != 0 ||
               FileTime(baseStatus) != FileTime(programStatus)) {
      trace.Log(base + " " + FileTime(baseStatus) + ", " + program + " " +
                (programStatus.st_mtime != 0 ? FileTime(programStatus) : std::string("missing")));
      if (!CopyProgram(trace, directory, base, program)) {
        trace.SetExitText("1");
        return 1;
      }
    }
  }

  svcimage::CPEImportWalker walker(program);
  if (walker.result() != 0) {
    trace.Log("Error: " + program + " " + svcimage::CPEImportWalker::GetErrorText(walker.result()));
    trace.SetExitText("1");
    return 1;
  }
  int result = 0;
  for (const svcbase::CModuleName* module = walker.NextModule(nullptr); module != nullptr;
       module = walker.NextModule(module))
    for (const svcbase::CModuleName* entry = module->NextEntry(nullptr); entry != nullptr;
         entry = module->NextEntry(entry)) {
      missing->append(entry->fullName() + "\n");
      result = -1;
    }

  std::vector<std::string> dependencies;
  service->GetDependencies(&dependencies);
  for (const std::string& name : dependencies) {
    if (ObtainService(std::string(), name) != nullptr) continue;
    missing->append(FillIn(ProgramText(kDependencyString, "{0} Service\n"), name));
    result = -1;
  }
  trace.SetExitText(std::to_string(result));
  return result;
}

}  // namespace svccomponents
