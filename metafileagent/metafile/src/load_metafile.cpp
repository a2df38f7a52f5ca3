// The door through which the data provider program hands the engine a metafile text: the
// text goes to a temporary metafile, the compiler builds the application from it, and
// the provider server of the metafile's type is started.
#include "xdpudp/load_metafile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "model_support.h"
#include "xdpudp/compiler.h"
#include "xdpudp/loader_type_call.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/threads.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB load_trace = {"load_metafile", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kPrivateDirectory = "tmpmdl";
constexpr size_t kMaxName = 516;

enum Result {
  kLoaded = 0,
  kNoHandle = 5,
  kNoAnchor = 6,
  kBadText = 7,
  kNoText = 8,
  kNotLoaded = 9,
  kNoTemporaryFile = 10,
  kWrongProvider = 11,
  kUnsupportedType = 12,
  kNoType = 13,
};

struct StorageFree {
  void operator()(char* block) const { QAV0_FreeStorage(&block); }
};

// A load killed while its temporary metafile existed left it behind, passwords of
// //SOURCE records included: the process's first load removes every such file.
void RemoveLeftovers(void* directory) {
  const std::string& path = *static_cast<const std::string*>(directory);
  DIR* entries = opendir(path.c_str());
  if (entries == nullptr) return;
  const std::string prefix = std::string(kPrivateDirectory) + "_";
  while (const dirent* entry = readdir(entries)) {
    if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const std::string leftover = path + "/" + entry->d_name;
    if (unlink(leftover.c_str()) == 0)
      MODEL_ERROR(load_trace, "Removed temporary metafile <%s> of an earlier load\n",
                  leftover.c_str());
  }
  closedir(entries);
}

// The private directory of temporary metafiles in the work directory: made 0700, or
// accepted only as a directory of this user that nobody else can enter.
bool PrivateDirectory(std::string* path, std::string* error) {
  std::string work = QAV0_GetEnv("QAV_WORK_PATH", "./work/");
  if (work.empty()) work = "./work/";
  if (work.back() != '/' && work.back() != '\\') work += '/';
  mkdir(work.c_str(), 0700);
  *path = work + kPrivateDirectory;
  if (mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
    *error = strerror(errno);
    return false;
  }
  struct stat status {};
  if (lstat(path->c_str(), &status) != 0) {
    *error = strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
    *error = "not a private directory of this user";
    return false;
  }
  // Loads of this process wait here until the leftovers are gone, so that none of their
  // own files is taken for one.
  static int32_t leftoversGate = 0;
  BSS1_InitializeOnce(&leftoversGate, &RemoveLeftovers, path, __FILE__, __LINE__);
  return true;
}

// The temporary metafile, created exclusively: "tmpmdl_<time>_<thread>_<count>_" and a
// random suffix. Closed and removed when the object goes.
class TemporaryMetafile {
 public:
  TemporaryMetafile() = default;
  ~TemporaryMetafile() {
    if (file_ != nullptr) fclose(file_);
    if (!name_.empty() && remove(name_.c_str()) != 0)
      MODEL_ERROR(load_trace,
                  "Warning: Remove failed for temporary metafile <%s>, ErrorText <%s>\n",
                  name_.c_str(), strerror(errno));
  }
  TemporaryMetafile(const TemporaryMetafile&) = delete;
  TemporaryMetafile& operator=(const TemporaryMetafile&) = delete;

  bool Create(const std::string& directory, int16_t count, std::string* error) {
    char base[kMaxName + 1];
    snprintf(base, sizeof base, "%s/tmpmdl_%ld_%u_%d_XXXXXX", directory.c_str(),
             static_cast<long>(time(nullptr)), BSS1_ThreadID(), count);
    int fd = mkstemp(base);  // O_EXCL, mode 0600
    if (fd < 0) {
      *error = strerror(errno);
      return false;
    }
    name_ = base;
    file_ = fdopen(fd, "w");
    if (file_ == nullptr) {
      *error = strerror(errno);
      close(fd);
      return false;
    }
    return true;
  }
  // The text's lines, each cut to the record size less its line end; a last line without
  // a line feed is copied too.
  bool Write(const char* text, int recordSize) {
    size_t most = recordSize > 2 ? static_cast<size_t>(recordSize - 2) : 0;
    for (const char* line = text; *line != '\0';) {
      const char* end = strchr(line, '\n');
      size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
      size_t kept = length < most ? length : most;
      if (fwrite(line, 1, kept, file_) != kept || fputc('\n', file_) == EOF) return false;
      if (end == nullptr) break;
      line = end + 1;
    }
    bool closed = fclose(file_) == 0;
    file_ = nullptr;
    return closed;
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  FILE* file_ = nullptr;
};

int16_t NextLoadCount(DP_Anchor* anchor) {
  xdpudp::LockHold hold(&anchor->GlobalGNXlock);
  anchor->MetafileLoadCount = static_cast<int16_t>(
      anchor->MetafileLoadCount == INT16_MAX ? INT16_MIN : anchor->MetafileLoadCount + 1);
  return anchor->MetafileLoadCount;
}

int WrongProvider(DP_Anchor* anchor, const std::string& file, const char* kind) {
  MODEL_ERROR(load_trace, "***Error: %s DP is active but metafile <%s> is %s type\n",
              QAVP_DPtypeName(anchor->DPtype), file.c_str(), kind);
  return kWrongProvider;
}

// Starts the provider server the metafile's type needs; the result of the load.
int StartServer(DP_Anchor* anchor, int metafileType, const std::string& file) {
  int running = anchor->DPtype;
  bool combined = running == QAVP_DP_ASFS;
  switch (metafileType) {
    case QAVP_DP_FILE:
      if (running != QAVP_DP_FILE && !combined) return WrongProvider(anchor, file, "FILE");
      QAVP_CheckAndStartFileServer(anchor, &QAVP_FileServer);
      return kLoaded;
    case QAVP_DP_SCRP:
      if (running != QAVP_DP_SCRP && !combined) return WrongProvider(anchor, file, "Script");
      QAVP_CheckAndStartScriptServer(anchor, &QAVP_ScriptServer);
      return kLoaded;
    case QAVP_DP_APIS:
      if (running != QAVP_DP_APIS && !combined) return WrongProvider(anchor, file, "API");
      if (QAVP_CreateProcess(anchor, running, nullptr, &QAVP_SOCKpgmAPIServer, 0, nullptr) == 0) {
        MODEL_ERROR(load_trace,
                    "***** API server process startup failed, unable to activate metafile <%s>\n",
                    file.c_str());
        return kNotLoaded;
      }
      return kLoaded;
    case QAVP_DP_SOCK:
      if (running != QAVP_DP_SOCK && !combined) return WrongProvider(anchor, file, "SOCK");
      if (QAVP_CreateProcess(anchor, running, nullptr, &QAVP_SocketServer, 0, nullptr) == 0) {
        MODEL_ERROR(
            load_trace,
            "***** Socket server process startup failed, unable to activate metafile <%s>\n",
            file.c_str());
        return kNotLoaded;
      }
      return kLoaded;
    case QAVP_DP_ODBC:
      if (running != QAVP_DP_ODBC) return WrongProvider(anchor, file, "ODBC");
      QAVP_CheckAndStartODBCserver(anchor, &QAVP_ODBCserver);
      return kLoaded;
    default:
      MODEL_ERROR(load_trace,
                  "***Error: Metafile <%s> is %d type, which is currently not supported for Gnexa "
                  "usage\n",
                  file.c_str(), metafileType);
      return kUnsupportedType;
  }
}

}  // namespace

int QAVP_LoadMetafile(void* handle, const char* text, int length) {
  int recordSize = QAVP_DetermineMetaFileRecordSize(length);
  if (text == nullptr) {
    MODEL_ERROR(load_trace, "***Error: Metafile buffer not provided\n");
    return kNoText;
  }
  if (QAV0_IsValidPointer(text) == 0) {
    MODEL_ERROR(load_trace, "***Error: Invalid metafile buffer @%p cannot be used\n",
                static_cast<const void*>(text));
    return kBadText;
  }
  std::unique_ptr<char, StorageFree> buffer(static_cast<char*>(QAV0_GetStorage(recordSize)));
  if (buffer == nullptr) {
    MODEL_ERROR(load_trace, "***Error: Unable to allocate %d bytes for metafile record buffer\n",
                recordSize);
    return kBadText;
  }
  if (*text == '\0') {
    MODEL_ERROR(load_trace, "***Error: Empty metafile buffer @%p cannot be used\n",
                static_cast<const void*>(text));
    return kNoText;
  }
  if (handle == nullptr) {
    MODEL_ERROR(load_trace, "***Error: GNX handle not provided\n");
    return kNoHandle;
  }
  DP_Anchor* anchor = *static_cast<DP_Anchor**>(handle);
  if (anchor == nullptr) {
    MODEL_ERROR(load_trace, "***Error: GNX handle @%p does not contain DP_Anchor pointer\n",
                handle);
    return kNoAnchor;
  }
  std::string directory, error;
  if (!PrivateDirectory(&directory, &error)) {
    MODEL_ERROR(load_trace,
                "***Error: Unable to determine current directory for storing temporary metafile, "
                "ErrorText <%s>\n",
                error.c_str());
    return kNoTemporaryFile;
  }
  int16_t count = NextLoadCount(anchor);
  TemporaryMetafile temporary;
  if (!temporary.Create(directory, count, &error) || !temporary.Write(text, recordSize)) {
    if (error.empty()) error = strerror(errno);
    MODEL_ERROR(load_trace, "***Error: Open failed for temporary metafile <%s>, ErrorText <%s>\n",
                temporary.name().c_str(), error.c_str());
    return kNoTemporaryFile;
  }
  const std::string& file = temporary.name();
  MODEL_ERROR(load_trace, "Loading temporary metafile <%s>\n", file.c_str());

  xdpudp::LockHold commands(&anchor->GlobalApplCommandLock);
  int alreadyDefined = 0;
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor, file.c_str(), recordSize, 0, nullptr, &alreadyDefined, 0);
  if (application == nullptr) {
    MODEL_ERROR(load_trace, "***Error: Failed to load metafile <%s>\n", file.c_str());
    return kNotLoaded;
  }
  int metafileType = 0;
  int result = kLoaded;
  if (xdpudp::LoaderProviderType(text, recordSize, file.c_str(), &metafileType) == 0) {
    MODEL_ERROR(load_trace, "***Error: Unable to determine DP type of metafile <%s>\n",
                file.c_str());
    result = kNoType;
  } else {
    result = StartServer(anchor, metafileType, file);
  }
  // An application that cannot be served is taken out again, so that the same text can
  // be loaded later.
  if (result != kLoaded && alreadyDefined == 0) QAVP_ReleaseApplResources(anchor, application, 0);
  return result;
}
