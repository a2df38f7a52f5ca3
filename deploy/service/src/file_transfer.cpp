// The deploy interface's manager: one run of chunks of one file, written below the
// service's depot. The destination comes from the network, so it is opened one
// component at a time beneath the depot without following links, and what it creates is
// its owner's only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "deploy_interface.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  // Closes now; false when the close reports a failure of the writes before it.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

// The relative path's components, slashes and backslashes both separating. One leading
// separator is dropped, so that the path stays below the depot. Empty when refused.
std::vector<std::string> Components(const std::string& path, std::string& refusal) {
  std::string relative = path;
  for (char& c : relative)
    if (c == '\\') c = '/';
  if (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
  std::vector<std::string> parts;
  if (relative.empty()) {
    refusal = "it is empty";
    return parts;
  }
  for (char c : relative) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      refusal = "it holds a control character";
      return parts;
    }
  }
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find('/', start);
    parts.push_back(relative.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const std::string& part : parts) {
    if (part == "..") {
      refusal = "it leads out of the depot";
      parts.clear();
      return parts;
    }
  }
  return parts;
}

bool IsLink(int directory, const std::string& name) {
  struct stat info {};
  return fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Opens (and makes, mode 0700, when missing) the directory name below directory.
TransferStatus OpenDirectory(Descriptor& directory, const std::string& name,
                             const std::string& shown) {
  RAS1_DECLARE("QPL");
  constexpr int kFlags = O_RDONLY | O_DIRECTORY;
  int fd = qfn::OpenBeneath(directory.get(), name, kFlags);
  if (fd < 0 && errno == ENOENT) {
    if (mkdirat(directory.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
      RAS1_TRACE(RAS1_ERROR, "Could not create destination directory %s", shown.c_str());
      return kTransferNoDirectory;
    }
    fd = qfn::OpenBeneath(directory.get(), name, kFlags);
  }
  if (fd < 0) {
    if (errno == ELOOP || IsLink(directory.get(), name)) {
      RAS1_TRACE(RAS1_ERROR, "Destination directory %s refused: it is a symbolic link",
                 shown.c_str());
      return kTransferRefused;
    }
    RAS1_TRACE(RAS1_ERROR, "Could not create destination directory %s", shown.c_str());
    return kTransferNoDirectory;
  }
  directory = Descriptor(fd);
  return kTransferDone;
}

// The depot itself, made when missing.
TransferStatus OpenDepot(const std::string& depot, Descriptor& directory) {
  RAS1_DECLARE("QPL");
  int fd = open(depot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    std::error_code error;
    std::filesystem::create_directories(depot, error);
    if (!error) chmod(depot.c_str(), 0700);
    fd = open(depot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) {
    RAS1_TRACE(RAS1_ERROR, "Could not create destination directory %s", depot.c_str());
    return kTransferNoDirectory;
  }
  directory = Descriptor(fd);
  return kTransferDone;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

TransferStatus Transfer(const std::string& depot, const std::string& destination,
                        uint32_t firstChunk, int32_t lastChunkIndex, const TransferChunk* chunks,
                        uint16_t chunkCount) {
  RAS1_DECLARE("QPL");
  // Only what came in the request may be written.
  if (lastChunkIndex >= static_cast<int32_t>(chunkCount)) {
    RAS1_TRACE(RAS1_ERROR, "Last chunk index %d refused: the request holds %d chunks",
               static_cast<int>(lastChunkIndex), static_cast<int>(chunkCount));
    return kTransferRefused;
  }
  for (int32_t i = 0; i <= lastChunkIndex; ++i) {
    if (chunks[i].byteCount > kChunkDataSize) {
      RAS1_TRACE(RAS1_ERROR, "Chunk %d refused: byte count %u exceeds %d", static_cast<int>(i),
                 static_cast<unsigned>(chunks[i].byteCount), static_cast<int>(kChunkDataSize));
      return kTransferRefused;
    }
  }
  std::string refusal;
  const std::vector<std::string> parts = Components(destination, refusal);
  if (parts.empty()) {
    RAS1_TRACE(RAS1_ERROR, "Destination path of %d characters refused: %s",
               static_cast<int>(destination.size()), refusal.c_str());
    return kTransferRefused;
  }
  std::string relative;
  for (size_t i = 0; i < parts.size(); ++i) relative += (i > 0 ? "/" : "") + parts[i];
  RAS1_TRACE(RAS1_DETAIL, "Destination path name is: %s", relative.c_str());
  const std::string file = depot + relative;
  if (file.size() > kMaxDestinationName) {
    RAS1_TRACE(RAS1_ERROR, "Destination path name too long, max is %d characters",
               static_cast<int>(kMaxDestinationName));
    return kTransferPathTooLong;
  }

  Descriptor directory;
  TransferStatus status = OpenDepot(depot, directory);
  std::string shown = depot;
  for (size_t i = 0; status == kTransferDone && i + 1 < parts.size(); ++i) {
    shown += parts[i] + "/";
    if (parts[i].empty() || parts[i] == ".") continue;
    status = OpenDirectory(directory, parts[i], shown);
  }
  if (status != kTransferDone) return status;

  const std::string& name = parts.back();
  const char* mode = firstChunk == 1 ? "wb" : "a+b";
  if (IsLink(directory.get(), name)) {
    RAS1_TRACE(RAS1_ERROR, "Destination file %s refused: it is a symbolic link", file.c_str());
    return kTransferRefused;
  }
  if (firstChunk == 1 && unlinkat(directory.get(), name.c_str(), 0) != 0)
    RAS1_TRACE(RAS1_DETAIL,
               "Failed to unlink file [%s]. File must not exist or we dont have perms to unlink it",
               file.c_str());
  // One name in a directory opened beneath the depot, not followed when it is a link
  // (OpenBeneath takes no creation mode). Non-blocking, so that a fifo in the depot cannot
  // hold the call; only plain files are written.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (firstChunk == 1 ? O_TRUNC : O_APPEND);
  const int fd = name.empty() ? -1 : openat(directory.get(), name.c_str(), flags, 0600);
  const int openError = fd >= 0 ? 0 : name.empty() ? EISDIR : errno;
  Descriptor out(fd);
  if (openError == ELOOP) {
    RAS1_TRACE(RAS1_ERROR, "Destination file %s refused: it is a symbolic link", file.c_str());
    return kTransferRefused;
  }
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    RAS1_TRACE(RAS1_ERROR, "Failed to open file %s using mode \"%s\", check permissions",
               file.c_str(), mode);
    return kTransferOpenFailed;
  }
  RAS1_TRACE(RAS1_DETAIL, "Opened file %s for appending using mode %s", file.c_str(), mode);
  for (int32_t i = 0; i <= lastChunkIndex; ++i) {
    if (!WriteAll(out.get(), chunks[i].data, chunks[i].byteCount)) {
      RAS1_TRACE(RAS1_ERROR, "Error writing chunk %d, error number was %d", static_cast<int>(i),
                 errno);
      return kTransferWriteFailed;
    }
  }
  if (!out.Close()) {
    RAS1_TRACE(RAS1_ERROR, "Error writing chunk %d, error number was %d",
               static_cast<int>(lastChunkIndex), errno);
    return kTransferWriteFailed;
  }
  return kTransferDone;
}

}  // namespace

void BinaryDataTransfer(handle_t, const char*, const char* destination, uint32_t,
                        uint32_t firstChunk, int32_t lastChunkIndex, const TransferChunk* chunks,
                        uint16_t chunkCount, uint32_t* status) {
  RAS1_DECLARE("QPL");
  RAS1_TRACE(RAS1_FLOW, "Entry");
  const std::string& depot = AgentDepot();
  if (!TaskManagerStarted() || depot.empty() || !DepotIsTrusted(depot)) {
    RAS1_TRACE(RAS1_ERROR, "No useable Agent Depot dir");
    *status = kTransferNoDepot;
    return;
  }
  *status = Transfer(depot, destination, firstChunk, lastChunkIndex, chunks, chunkCount);
  RAS1_TRACE(RAS1_FLOW, "Exit, status %u", static_cast<unsigned>(*status));
}

}  // namespace qpl_service
