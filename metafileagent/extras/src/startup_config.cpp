// The start-up configuration file: loading at start, appends and removals by the console.
#include "startup_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "extras_trace.h"
#include "qfn/file_replace.h"
#include "qfn/regular_file.h"
#include "startup_config_text.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"

namespace {

RAS1_EPB config_trace = {"startup_config", __FILE__, "QAVENGINE", 0, 0};

constexpr int kPackagedSolutionIndex = 0;
constexpr int kMetafilesToLoadIndex = 18;
constexpr int kConfigFileMissingMessage = 68;
// The file holds names of metafiles and so what the provider runs: its owner's alone.
constexpr mode_t kConfigFileMode = 0600;

// Held around every read or write of a start-up configuration file in the process.
std::mutex InitConfigFileAccessLock;
// Set once the file was read, or found missing; until then nothing is written to it.
std::atomic<bool> ConfigurationLoaded{false};

void TraceFlow(const char* text) {
  if (::qfn::RAS1_Level(&config_trace) & RAS1_FLOW)
    RAS1_Printf(&config_trace, __LINE__, "%s", text);
}

class AccessHold {
 public:
  AccessHold() : hold_(InitConfigFileAccessLock) {
    TraceFlow("Obtained InitConfigFileAccessLock\n");
  }
  ~AccessHold() { TraceFlow("Releasing InitConfigFileAccessLock\n"); }
  AccessHold(const AccessHold&) = delete;
  AccessHold& operator=(const AccessHold&) = delete;

 private:
  std::lock_guard<std::mutex> hold_;
};

// The file's bytes; none with errno set when it cannot be read (EISDIR for what is no
// regular file: a FIFO or a device there would hold the console).
std::optional<std::string> ReadConfigFile(const char* path) {
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (!file) {
    if (errno == EINVAL) errno = EISDIR;
    return std::nullopt;
  }
  std::string text;
  char block[4096];
  size_t got = 0;
  while ((got = fread(block, 1, sizeof block, file.get())) > 0) text.append(block, got);
  if (ferror(file.get()) != 0) {
    errno = EIO;
    return std::nullopt;
  }
  return text;
}

// Appends the text, creating the file owner-only when it is missing; 0 or the errno
// (EISDIR for what is no regular file).
int AppendToConfigFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, kConfigFileMode);
  if (fd < 0) return errno == ENXIO ? EISDIR : errno;  // ENXIO: a FIFO nobody reads
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return EISDIR;
  }
  size_t written = 0;
  int error = 0;
  while (written < text.size()) {
    ssize_t step = write(fd, text.data() + written, text.size() - written);
    if (step < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<size_t>(step);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

int Compile(DP_Anchor* anchor, const std::string& name) {
  int reason = 0;
  int already = 0;
  return QAVP_ConstructApplDataModel(anchor, name.c_str(), -1, 0, &reason, &already, 0) != nullptr
             ? 1
             : 0;
}

// The result of an append or removal that does not reach the file: 0 without a name, 1
// before this process read the file; none when the call goes on.
std::optional<int> Declined(const DP_Anchor* anchor, const char* metafileName, const char* verb) {
  if (metafileName == nullptr || metafileName[0] == '\0') {
    QAVENGINE_ERROR(config_trace,
                    "****Error: Unable to %s metafile. No metafile name parameter was provided\n",
                    verb);
    return 0;
  }
  if (anchor == nullptr) return 0;
  if (!ConfigurationLoaded) return 1;
  return std::nullopt;
}

}  // namespace

namespace qavengine {

bool StartUpConfigurationLoaded() { return ConfigurationLoaded.load(); }

}  // namespace qavengine

int QAVP_ProcessStartUpConfig(DP_Anchor* anchor) {
  if (anchor == nullptr) return 0;
  const char* path = anchor->InitConfigPath;
  int count = 0;
  {
    AccessHold hold;
    std::optional<std::string> text = ReadConfigFile(path);
    if (!text.has_value()) {
      int error = errno;
      if (QAV0_QueryProductSpec(kPackagedSolutionIndex) == nullptr)
        QAVENGINE_ERROR(config_trace, "DP startup config file %s open failed. ErrorText <%s>\n",
                        path, strerror(error));
      QAVP_SendDPlogMessage(anchor, kConfigFileMissingMessage, path, nullptr, nullptr, nullptr,
                            nullptr);
      if (error == ENOENT) ConfigurationLoaded = true;
    } else {
      count = -1;
      for (const std::string& line : qavengine::InitConfigLines(*text)) {
        for (const std::string& name : qavengine::LoaderNames(line)) {
          QAVENGINE_ERROR(config_trace, "Loading metafile <%s> from startup config file %s\n",
                          name.c_str(), path);
          Compile(anchor, name);
          count = count < 0 ? 1 : count + 1;
        }
      }
      ConfigurationLoaded = true;
      if (count > 0)
        QAVENGINE_ERROR(config_trace,
                        "%d application metafile(s) processed from startup config file %s\n", count,
                        path);
      else
        QAVENGINE_ERROR(config_trace,
                        "0 application metafiles processed from startup config file %s\n", path);
    }
  }
  if (const char* packaged = QAV0_QueryProductSpec(kMetafilesToLoadIndex); packaged != nullptr) {
    AccessHold hold;
    for (const std::string& piece : qavengine::PackagedMetafiles(packaged))
      count += Compile(anchor, piece);
  }
  anchor->StartupConfigProcessed = 1;
  return count;
}

int QAVP_AppendMetafileToStartUpConfig(DP_Anchor* anchor, const char* metafileName) {
  if (std::optional<int> result = Declined(anchor, metafileName, "append"); result.has_value())
    return *result;
  const char* path = anchor->InitConfigPath;
  AccessHold hold;
  std::string name = qavengine::RecordForm(metafileName);
  std::optional<std::string> text = ReadConfigFile(path);
  qavengine::AppendCheck check;
  if (text.has_value()) {
    check = qavengine::CheckBeforeAppend(*text, name);
  } else if (errno != ENOENT) {
    QAVENGINE_ERROR(config_trace, "DP startup config file %s open failed. ErrorText <%s>\n", path,
                    strerror(errno));
    return 0;
  }
  if (check.listed) {
    QAVENGINE_ERROR(config_trace, "Note: Metafile <%s> already exists in config file %s\n",
                    name.c_str(), path);
    return 1;
  }
  std::string record =
      (check.lastLineOpen && text.has_value() && !text->empty() ? "\n" : "") + name + "\n";
  if (int error = AppendToConfigFile(path, record); error != 0) {
    QAVENGINE_ERROR(config_trace,
                    "****Error: DP startup config file %s open failed. ErrorText <%s>\n", path,
                    strerror(error));
    return 0;
  }
  QAVENGINE_ERROR(config_trace, "Appending metafile %s to startup config file %s\n", name.c_str(),
                  path);
  return 1;
}

int QAVP_RemoveMetafileFromStartUpConfig(DP_Anchor* anchor, const char* metafileName) {
  if (std::optional<int> result = Declined(anchor, metafileName, "remove"); result.has_value())
    return *result;
  const char* path = anchor->InitConfigPath;
  AccessHold hold;
  std::optional<std::string> text = ReadConfigFile(path);
  if (!text.has_value()) {
    QAVENGINE_ERROR(config_trace,
                    "Unable to remove metafile <%s>. Startup config file %s open failed. "
                    "ErrorText <%s>\n",
                    metafileName, path, strerror(errno));
    return 0;
  }
  qavengine::RemovalResult result = qavengine::RemoveMatchingRecords(
      qavengine::RemovalRecords(*text), metafileName, anchor->MetaPath);
  for (const std::string& removed : result.removed)
    QAVENGINE_ERROR(config_trace, "Removing metafile <%s> from startup config file %s\n",
                    removed.c_str(), path);
  // Replaced whole: a crash leaves the old list or the new one, never a half-written file.
  if (int error = qfn::ReplaceFile(path, result.text, kConfigFileMode); error != 0)
    QAVENGINE_ERROR(config_trace,
                    "Unable to remove metafile <%s>. Startup config file %s open failed. "
                    "ErrorText <%s>\n",
                    metafileName, path, strerror(error));
  return 1;
}
