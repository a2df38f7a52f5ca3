// Traced stream wrappers and the full names of work files.
#include "xdpudp/files.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "read_failure.h"
#include "util_settings.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

// Wraps the C stream calls for callers that keep a FILE pointer in a slot and pass the slot's
// address, and builds full file names. StreamOf turns a null address or an empty slot into a null
// stream, which its callers test before they use the C library. QAV0_ConstructFullyQualifiedName
// joins a name to the given directory or to the work directory, which GetWorkDirectory settles
// once per process under a lock. QAV0_CheckPathSpec brings that directory into its final form with
// a closing slash.
RAS1_EPB files_trace = {"files", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr size_t kFullNameSize = 513;
// 511 characters and the terminator take 512 of the 513 bytes allocated.
constexpr size_t kMaxFullName = 511;

FILE* StreamOf(FILE** entry) { return entry != nullptr ? *entry : nullptr; }

// The lock guards both set and path; path means nothing until set is true.
struct WorkDirectory {
  std::mutex lock;
  bool set = false;
  std::string path;
};

WorkDirectory& TheWorkDirectory() {
  static WorkDirectory* directory = new WorkDirectory;  // kept to process end
  return *directory;
}

// Set once; a failure leaves it unset for the next call to try again.
bool GetWorkDirectory(std::string* path) {
  WorkDirectory& directory = TheWorkDirectory();
  // The lock is held through the whole setup and the copy to the caller, so no thread sees a
  // half-made path.
  std::lock_guard<std::mutex> hold(directory.lock);
  if (!directory.set) {
    const char* setting = xdpudp::ReadUtilSetting(xdpudp::settings::kWorkPath);
    if (setting == nullptr) {
      directory.path = "./work/";
    } else {
      // QAV0_CheckPathSpec cuts blanks in the buffer it is given, so it works on a copy and not on
      // the setting's own text.
      std::string copy = setting;
      char* checked = QAV0_CheckPathSpec(copy.data());
      if (checked == nullptr) {
        RAS1_Printf(&files_trace, __LINE__,
                    "****Error: unable to allocate path buffer storage for workfile [%s]\n", setting);
        return false;
      }
      directory.path = checked;
      // The result can be the copy's own buffer, which the string releases itself; only a
      // different pointer is separate storage to be freed here.
      if (checked != copy.data()) QAV0_FreeStorage(&checked);
    }
    directory.set = true;
  }
  *path = directory.path;
  return true;
}

}  // namespace

int QAV0_DynamicOpenFile(FILE** entry, const char* path, const char* mode) {
  if (entry == nullptr || path == nullptr || mode == nullptr) return -1;
  // A file only read is opened only when regular: a FIFO or device would hold the reader.
  const bool reading = mode[0] == 'r' && strchr(mode, '+') == nullptr;
  // "r" and "rb" take the regular-file route, while "r+" counts as writing and goes to fopen. The
  // caller's slot is set only after a successful open.
  FILE* stream = reading ? qfn::OpenRegularStream(path) : fopen(path, mode);
  if (stream == nullptr) {
    RAS1_Printf(&files_trace, __LINE__, "File %s dynamic open failed, status %d, errno %d\n", path,
                -1, errno);
    return -1;
  }
  *entry = stream;
  return 0;
}

// The entry carries no path to open, so the call always traces a failure and returns -1.
int QAV0_FileOpen(FILE** entry) {
  RAS1_Printf(&files_trace, __LINE__, "IOE @%p file handle @%p open failed, status %d, errno %d\n",
              static_cast<void*>(entry), static_cast<void*>(StreamOf(entry)), -1, 0);
  return -1;
}

int QAV0_DynamicFileAllocation() { return -1; }
void QAV0_ResetFilePosition(FILE** /*entry*/) {}
void QAV0_UpdateFilePosition(FILE** /*entry*/) {}

int QAV0_FileClose(FILE** entry) {
  FILE* stream = StreamOf(entry);
  // Closing an empty slot counts as success.
  if (stream == nullptr) return 0;
  int result = fclose(stream);
  return result;
}

// The pointer is set to null after the close, so a second call finds nothing to close and only
// traces.
void QAV0_CloseFile(FILE** stream) {
  if (stream == nullptr || *stream == nullptr) {
    RAS1_Printf(&files_trace, __LINE__, "***** Input FD pointer is NULL");
    return;
  }
  fclose(*stream);
  *stream = nullptr;
}

char* QAV0_ReadFileData(FILE** entry, char* buffer, int size, int* end_of_file) {
  FILE* stream = StreamOf(entry);
  if (stream == nullptr || buffer == nullptr || size <= 0) return nullptr;
  // fgets keeps the newline and reads at most size - 1 characters, so a longer line arrives in
  // pieces over several calls.
  char* line = fgets(buffer, size, stream);
  if (line == nullptr) {
    // The flag is set here but never cleared, so the caller has to reset it before the first read.
    // It is set only when a read gives no line, not along with the last one.
    if (feof(stream) && end_of_file != nullptr) *end_of_file = 1;
    xdpudp::TraceReadFailure(stream);
  }
  return line;
}

// Reaching the end of the file is no failure and returns without a trace, so callers can call this
// after any read that gave nothing.
void xdpudp::TraceReadFailure(FILE* stream) {
  if (feof(stream)) return;
  RAS1_Printf(&files_trace, __LINE__,
              "Read file data request failed, fileFD @%p status %d, errno %d\n",
              static_cast<void*>(stream), ferror(stream), errno);
}

size_t QAV0_ReadFileBlockData(FILE** entry, void* buffer, size_t item_size, size_t count,
                              int* end_of_file) {
  FILE* stream = StreamOf(entry);
  if (stream == nullptr || buffer == nullptr) return 0;
  size_t items = fread(buffer, item_size, count, stream);
  // The flag comes together with the last partial block: 250 one-byte items read 100 at a time
  // give 100, 100 and 50, with the flag at the third read. A read of no items leaves it alone, so
  // a loop must also end on 0.
  if (items > 0 && feof(stream) && end_of_file != nullptr) *end_of_file = 1;
  return items;
}

int QAV0_WriteFileData(FILE** entry, const char* text, int length) {
  FILE* stream = StreamOf(entry);
  // fputs writes up to the terminating zero; length plays no part in what is written and only
  // sizes the trace dump.
  if (stream == nullptr || text == nullptr || fputs(text, stream) < 0) {
    RAS1_Printf(&files_trace, __LINE__,
                "Write file data request failed, fileFD @%p status %d errno %d\n",
                static_cast<void*>(stream), -1, errno);
    return -1;
  }
  if ((RAS1_Sync(&files_trace) & RAS1_DETAIL) && length > 0)
    RAS1_Dump(&files_trace, __LINE__, text, static_cast<size_t>(length), "Written file data");
  return 0;
}

int QAV0_FileSeek(FILE** entry, long offset, int origin) {
  FILE* stream = StreamOf(entry);
  return stream != nullptr ? fseek(stream, offset, origin) : -1;
}

void QAV0_FileRewind(FILE** entry) {
  if (FILE* stream = StreamOf(entry)) rewind(stream);
}

int QAV0_GetFilePosition(FILE** entry, fpos_t* position) {
  FILE* stream = StreamOf(entry);
  if (stream == nullptr || position == nullptr) {
    RAS1_Printf(&files_trace, __LINE__,
                "***Error: GetFilePosition (fgetpos) failed for un-opened or invalid file handle\n");
    return -1;
  }
  return fgetpos(stream, position);
}

// The position must come from QAV0_GetFilePosition on the same file, since fsetpos accepts only
// values made by fgetpos.
int QAV0_SetFilePosition(FILE** entry, const fpos_t* position) {
  FILE* stream = StreamOf(entry);
  if (stream == nullptr || position == nullptr) {
    RAS1_Printf(&files_trace, __LINE__,
                "***Error: SetFilePosition (fsetpos) failed for un-opened or invalid file handle\n");
    return -1;
  }
  return fsetpos(stream, position);
}

// The two halves form one 64-bit offset: the signed high half decides first, then the unsigned low
// half. High 1 with low 5 is therefore greater than high 0 with low 0xFFFFFFFF.
int QAV0_CompareFilePosition(uint32_t low1, int32_t high1, uint32_t low2, int32_t high2) {
  if (high1 != high2) return high1 < high2 ? -1 : 1;
  if (low1 != low2) return low1 < low2 ? -1 : 1;
  return 0;
}

void QAV0_fflush(FILE* stream) {
  if (stream != nullptr) fflush(stream);
}

// Returns either path itself, when it already has the final form, or new storage that the caller
// must free; comparing the pointers tells which. The buffer must be writable, because trailing
// blanks are cut from it in both cases.
char* QAV0_CheckPathSpec(char* path) {
  if (path == nullptr) return nullptr;
  size_t length = strlen(path);
  while (length > 0 && path[length - 1] == ' ') path[--length] = '\0';
  std::string native = qfn::NativePath(path);
  if (native.empty() || native.back() != '/') native += '/';
  if (native == path) return path;
  auto* result = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(native.size() + 1)));
  if (result == nullptr) {
    RAS1_Printf(&files_trace, __LINE__,
                "****Error: unable to allocate path buffer storage for path text {%s}\n", path);
    return nullptr;
  }
  memcpy(result, native.c_str(), native.size() + 1);
  return result;
}

// Only a null path_spec selects the work directory; an empty one means "./". No separator is
// added, so path_spec has to end in one: "logs" and "a.txt" would give "logsa.txt". The caller
// owns the storage returned, and null reports failure.
char* QAV0_ConstructFullyQualifiedName(const char* path_spec, const char* name) {
  if (name == nullptr) {
    RAS1_Printf(&files_trace, __LINE__, "No input name provided to form fully qualified name\n");
    return nullptr;
  }
  std::string directory;
  if (path_spec != nullptr) {
    directory = path_spec;
  } else if (!GetWorkDirectory(&directory)) {
    return nullptr;
  }
  if (directory.empty()) directory = "./";
  std::string full = qfn::NativePath(directory + name);
  // A cut name would be another file's name: refuse instead.
  if (full.size() > kMaxFullName) {
    RAS1_Printf(&files_trace, __LINE__,
                "*****Error: fully qualified name of %zu characters exceeds %zu: [%.64s...]\n",
                full.size(), kMaxFullName, full.c_str());
    return nullptr;
  }
  auto* result = static_cast<char*>(QAV0_GetStorage(kFullNameSize));
  if (result == nullptr) return nullptr;
  memcpy(result, full.c_str(), full.size() + 1);
  return result;
}

// One separator or colon anywhere is enough, so a relative "sub/a.txt" counts too.
bool QAV0_IsThisFullyQualifiedName(const char* name) {
  return name != nullptr && strpbrk(name, "/\\:") != nullptr;
}
