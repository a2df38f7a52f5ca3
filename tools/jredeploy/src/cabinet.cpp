// The cabinet read through libmspack with file calls of our own: the cabinet is opened only
// when it is a regular file, and every file it holds is created beneath the install
// directory without following a link on the way.
#include "jredeploy/cabinet.h"

#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "jredeploy/directories.h"
#include "jredeploy/method_trace.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"

namespace jredeploy {

namespace {

struct BeneathFile {
  int fd;
};

// libmspack's file calls: a cabinet by its path, a target by its name below installFd.
struct BeneathSystem : mspack_system {
  int installFd = -1;
};

mspack_file* OpenFile(mspack_system* self, const char* name, int mode) {
  int fd = -1;
  if (mode == MSPACK_SYS_OPEN_READ) {
    fd = qfn::OpenRegularFile(name);
  } else if (mode == MSPACK_SYS_OPEN_WRITE) {
    fd = qfn::OpenBeneath(static_cast<BeneathSystem*>(self)->installFd, name,
                          O_WRONLY | O_CREAT | O_TRUNC);
    if (fd >= 0 && fchmod(fd, 0644) != 0) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return nullptr;
  return reinterpret_cast<mspack_file*>(new BeneathFile{fd});
}

BeneathFile* Of(mspack_file* file) { return reinterpret_cast<BeneathFile*>(file); }

void CloseFile(mspack_file* file) {
  close(Of(file)->fd);
  delete Of(file);
}

int ReadFile(mspack_file* file, void* buffer, int bytes) {
  ssize_t got;
  while ((got = read(Of(file)->fd, buffer, static_cast<size_t>(bytes))) < 0 && errno == EINTR) {
  }
  return static_cast<int>(got);
}

int WriteFile(mspack_file* file, void* buffer, int bytes) {
  const char* at = static_cast<const char*>(buffer);
  int left = bytes;
  while (left > 0) {
    ssize_t put = write(Of(file)->fd, at, static_cast<size_t>(left));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    at += put;
    left -= static_cast<int>(put);
  }
  return bytes;
}

int SeekFile(mspack_file* file, off_t offset, int mode) {
  const int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET
                     : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR
                                                   : SEEK_END;
  return lseek(Of(file)->fd, offset, whence) < 0 ? -1 : 0;
}

off_t TellFile(mspack_file* file) { return lseek(Of(file)->fd, 0, SEEK_CUR); }

void Message(mspack_file*, const char*, ...) {}

void* Allocate(mspack_system*, size_t bytes) { return std::malloc(bytes); }

void Release(void* memory) { std::free(memory); }

void Copy(void* from, void* to, size_t bytes) { std::memmove(to, from, bytes); }

struct DecompressorDeleter {
  void operator()(mscab_decompressor* decompressor) const {
    mspack_destroy_cab_decompressor(decompressor);
  }
};

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// Creates the directories of target's parent below installFd, never through a link.
bool CreateParentsBeneath(int installFd, const std::string& target) {
  int current = dup(installFd);
  size_t start = 0;
  for (size_t slash; (slash = target.find('/', start)) != std::string::npos; start = slash + 1) {
    std::string part = target.substr(start, slash - start);
    if (part.empty() || part == ".") continue;
    int next = -1;
    if (mkdirat(current, part.c_str(), 0755) == 0 || errno == EEXIST)
      next = openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(current);
    current = next;
    if (current < 0) return false;
  }
  close(current);
  return true;
}

int PartCount(const std::string& path) {
  int slashes = 0;
  for (char c : path) slashes += c == '/';
  return slashes;
}

// The cabinet's DOS date and time, local time, as the file's access and modification time.
void SetCabinetTime(int installFd, const std::string& target, const mscabd_file& file) {
  std::tm local{};
  local.tm_year = file.date_y - 1900;
  local.tm_mon = file.date_m - 1;
  local.tm_mday = file.date_d;
  local.tm_hour = file.time_h;
  local.tm_min = file.time_m;
  local.tm_sec = file.time_s;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) return;
  FdCloser fd{qfn::OpenBeneath(installFd, target, O_RDONLY)};
  if (fd.fd < 0) return;
  const timespec times[2] = {{when, 0}, {when, 0}};
  futimens(fd.fd, times);
}

void LogFailure(const MethodTrace& trace, const char* call, int code) {
  trace.Writef("%s failed: code %d [%s]", call, code, CabinetErrorText(code));
}

int ExtractJavaCabinet(const std::string& cabinet, const std::string& installDirectory) {
  MethodTrace trace;
  int installFd = open(installDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FdCloser install{installFd};
  BeneathSystem system;
  system.open = OpenFile;
  system.close = CloseFile;
  system.read = ReadFile;
  system.write = WriteFile;
  system.seek = SeekFile;
  system.tell = TellFile;
  system.message = Message;
  system.alloc = Allocate;
  system.free = Release;
  system.copy = Copy;
  system.null_ptr = nullptr;
  system.installFd = installFd;
  std::unique_ptr<mscab_decompressor, DecompressorDeleter> cabd(
      mspack_create_cab_decompressor(&system));
  if (!cabd) {
    LogFailure(trace, "FDICreate()", 5);
    trace.SetExitValue("4");
    return 4;
  }
  {
    FdCloser probe{qfn::OpenRegularFile(cabinet)};
    if (probe.fd < 0 || installFd < 0) {
      trace.Writef("Unable to open '%s' for input", cabinet.c_str());
      trace.SetExitValue("4");
      return 4;
    }
  }
  mscabd_cabinet* cab = cabd->open(cabd.get(), cabinet.c_str());
  if (cab == nullptr) {
    trace.Writef("FDIIsCabinet() failed: '%s' is not a cabinet", cabinet.c_str());
    trace.SetExitValue("4");
    return 4;
  }
  int folders = 0, files = 0;
  for (mscabd_folder* folder = cab->folders; folder; folder = folder->next) ++folders;
  for (mscabd_file* file = cab->files; file; file = file->next) ++files;
  trace.Writef("Information on cabinet file '%s'", cabinet.c_str());
  trace.Writef("Total length of cabinet file : %u", cab->length);
  trace.Writef("Number of folders in cabinet : %d", folders);
  trace.Writef("Number of files in cabinet   : %d\n", files);
  int result = 0;
  for (mscabd_file* file = cab->files; file && result == 0; file = file->next) {
    std::optional<std::string> target = CabinetTargetName(file->filename);
    if (!target) {
      trace.Writef("File %s refused: its name leads out of %s", file->filename,
                   installDirectory.c_str());
      continue;
    }
    const std::string path = installDirectory + *target;
    trace.Writef("File %s will be copied to %s", file->filename, path.c_str());
    const std::string directory = path.substr(0, path.rfind('/'));
    if (PartCount(directory) > kMaxDirectoryParts) {
      trace.Writef("%s has more than %d branches, cannot create tree, cannot continue",
                   directory.c_str(), kMaxDirectoryParts);
      result = 8;
    } else if (!CreateParentsBeneath(installFd, *target)) {
      trace.Writef("Cannot create directory for %s", path.c_str());
      result = 8;
    } else {
      result = CabinetErrorCode(cabd->extract(cabd.get(), file, target->c_str()));
      if (result == 0) SetCabinetTime(installFd, *target, *file);
    }
  }
  cabd->close(cabd.get(), cab);
  if (result != 0) {
    LogFailure(trace, "FDICopy()", result);
    trace.SetExitValue("4");
    return 4;
  }
  trace.SetExitValue("0");
  return 0;
}

std::string WithSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

}  // namespace

int ExpandCabFile(const std::string& filesDirectory, const std::string& installDirectory) {
  MethodTrace trace("ExpandCabFile");
  CreateDirectoryTree(installDirectory);
  const std::string from = WithSlash(filesDirectory);
  const std::string to = WithSlash(installDirectory);
  trace.Writef("From (%s) to (%s)", from.c_str(), to.c_str());
  const int result = ExtractJavaCabinet(from + "java.cab", to);
  trace.SetExitValue(std::to_string(result));
  return result;
}

}  // namespace jredeploy
