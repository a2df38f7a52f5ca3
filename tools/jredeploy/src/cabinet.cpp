// The cabinet read through libmspack with file calls of our own: the cabinet is opened only
// when it is a regular file, and every file it holds is created beneath the install
// directory without following a link on the way, and written only into a regular file.
// Before anything is written the cabinet's files must lie apart in their folders and hold
// no more than the expansion ratio allows.
#include "jredeploy/cabinet.h"

#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "jredeploy/directories.h"
#include "jredeploy/method_trace.h"
#include "jredeploy_settings.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"
#include "qfn/settings.h"

namespace jredeploy {

namespace {

struct BeneathFile {
  int fd;
};

// libmspack's file calls: a cabinet by its path, a target by its name below installFd.
struct BeneathSystem : mspack_system {
  int installFd = -1;
  // Why the last target was not opened, for the log.
  std::string refusal;
};

// The target below installFd for writing: created or emptied, mode 0644, and only when it
// is a regular file. Opened without waiting, so that a FIFO or a device planted at the
// name is refused rather than waited on. -1 with the reason in *refusal.
int OpenTarget(int installFd, const char* name, std::string* refusal) {
  int fd = qfn::OpenBeneath(installFd, name, O_WRONLY | O_CREAT | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == EXDEV)
      *refusal = "a symbolic link is on its way";
    else if (error == ENXIO || error == EISDIR)
      *refusal = "it is not a regular file";
    else
      *refusal = std::strerror(error);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *refusal = "it is not a regular file";
  } else if (ftruncate(fd, 0) != 0 || fchmod(fd, 0644) != 0 ||
             fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    *refusal = std::strerror(errno);
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

mspack_file* OpenFile(mspack_system* self, const char* name, int mode) {
  int fd = -1;
  if (mode == MSPACK_SYS_OPEN_READ) {
    fd = qfn::OpenRegularFile(name);
  } else if (mode == MSPACK_SYS_OPEN_WRITE) {
    auto* system = static_cast<BeneathSystem*>(self);
    fd = OpenTarget(system->installFd, name, &system->refusal);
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

constexpr int kCorruptCabinet = 4;
constexpr int kWriteFailure = 8;
constexpr int kAborted = 11;
constexpr int64_t kSmallestCountedSize = 1 << 20;

// Whether the files lie apart in their folders: two that share bytes would write those
// bytes twice over (a cabinet of a thousand names over one range writes a thousand
// copies), so a cabinet with them is refused as corrupt.
bool FilesLieApart(const MethodTrace& trace, mscabd_cabinet* cab) {
  std::vector<const mscabd_file*> files;
  for (const mscabd_file* file = cab->files; file; file = file->next)
    if (file->length > 0) files.push_back(file);
  std::stable_sort(files.begin(), files.end(), [](const mscabd_file* a, const mscabd_file* b) {
    return a->folder != b->folder ? a->folder < b->folder : a->offset < b->offset;
  });
  for (size_t i = 1; i < files.size(); ++i) {
    const mscabd_file* before = files[i - 1];
    const mscabd_file* file = files[i];
    if (file->folder == before->folder &&
        static_cast<uint64_t>(before->offset) + before->length > file->offset) {
      trace.Writef("File %s overlaps %s in the cabinet, nothing is expanded", file->filename,
                   before->filename);
      return false;
    }
  }
  return true;
}

// Whether what the files hold stays within the expansion ratio of the cabinet's size.
bool WithinExpansionRatio(const MethodTrace& trace, mscabd_cabinet* cab, int64_t cabinetSize) {
  uint64_t held = 0;
  for (const mscabd_file* file = cab->files; file; file = file->next) held += file->length;
  const int64_t ratio = qfn::ReadSetting(kExpansionRatio);
  const uint64_t allowed = static_cast<uint64_t>(ratio) * static_cast<uint64_t>(std::max<int64_t>(
                                                              cabinetSize, kSmallestCountedSize));
  if (held <= allowed) return true;
  trace.Writef(
      "The cabinet's files hold %llu bytes, more than %lld times its size allows "
      "(JREDEPLOY_EXPANSION_RATIO), nothing is expanded",
      static_cast<unsigned long long>(held), static_cast<long long>(ratio));
  return false;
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
  int64_t cabinetSize = 0;
  {
    FdCloser probe{qfn::OpenRegularFile(cabinet)};
    struct stat info {};
    if (probe.fd < 0 || installFd < 0 || fstat(probe.fd, &info) != 0) {
      trace.Writef("Unable to open '%s' for input", cabinet.c_str());
      trace.SetExitValue("4");
      return 4;
    }
    cabinetSize = info.st_size;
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
  if (!FilesLieApart(trace, cab))
    result = kCorruptCabinet;
  else if (!WithinExpansionRatio(trace, cab, cabinetSize))
    result = kAborted;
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
      result = kWriteFailure;
    } else if (!CreateParentsBeneath(installFd, *target)) {
      trace.Writef("Cannot create directory for %s", path.c_str());
      result = kWriteFailure;
    } else {
      system.refusal.clear();
      result = CabinetErrorCode(cabd->extract(cabd.get(), file, target->c_str()));
      if (result != 0 && !system.refusal.empty()) {
        trace.Writef("File %s refused: %s", path.c_str(), system.refusal.c_str());
        result = kWriteFailure;
      }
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
