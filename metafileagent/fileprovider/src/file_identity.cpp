// First-line check sums of monitored files, the record buffer size of file sources, and
// the release of I/O entries.
#include "xdpudp/file_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "fileprovider_trace.h"
#include "monitor_file_open.h"
#include "qfn/bss1.h"
#include "xdpudp/codepage.h"
#include "xdpudp/encodings.h"
#include "xdpudp/entries.h"
#include "xdpudp/files.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"

namespace {

// Helps tell whether a monitored file was replaced, sizes record buffers and frees I/O entries.
// The check sum path picks the file name, converts it to the platform's encoding, then reads the
// first line into a buffer shared by all threads under one lock. IsNewMonitorFile compares two
// such sums, then two FileIdentityOf results taken at different times.
RAS1_EPB identity_trace = {"file_identity", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Each busy attempt sleeps 2 seconds, so a file that stays busy holds the caller for about 30
// seconds before the sum comes back as 0.
constexpr int kOpenAttempts = 15;

// The one record buffer all check sums of the process share. Made once, kept: a
// provider's release leaves it for the next start in the same process.
struct CheckSumBuffer {
  std::mutex lock;
  // Guarded by lock; it grows to the largest size asked for and never shrinks.
  std::vector<char> data;
};

CheckSumBuffer& SharedBuffer() {
  // Initialisation of a local static is thread-safe, so first callers may race. Because the object
  // is never deleted, no destructor at exit can free the buffer under a thread still reading.
  static CheckSumBuffer* buffer = new CheckSumBuffer;  // lives to process end
  return *buffer;
}

// The file name in the platform's encoding; the UTF-8 name when it does not convert.
std::string NativeName(const char* name) {
  int32_t length = static_cast<int32_t>(strlen(name));
  std::vector<char> out(static_cast<size_t>(length) * 3 + 1);
  int32_t converted =
      QAV0_ConvertUTF8ToNative(name, length, out.data(), static_cast<int32_t>(out.size()));
  if (converted <= 0) {
    FILE_DETAIL(identity_trace,
                "Unable to convert FileName to native encoding, using UTF8FileName <%s>\n", name);
    return name;
  }
  return std::string(out.data(), static_cast<size_t>(converted));
}

}  // namespace

uint16_t QAVP_FormatFileIDcheckSum(IOEntry* io, FileSpecControlBlock* block) {
  if (io == nullptr || io->DataBufferSize < 2) return 0;
  SourceEntry* source = io->pSSE;
  const char* name = nullptr;
  if (block != nullptr && block->PatternInUse != 0)
    name = block->CurrentSpecFileName;
  else if (source != nullptr)
    name = source->pSourceString;
  if (name == nullptr || *name == '\0') return 0;
  std::string native = NativeName(name);
  CheckSumBuffer& shared = SharedBuffer();
  uint16_t sum = 0;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    std::unique_lock<std::mutex> hold(shared.lock);
    size_t needed = static_cast<size_t>(io->DataBufferSize) + 1;
    if (shared.data.size() < needed) shared.data.assign(needed, 0);
    FILE* file = nullptr;
    file = xdpudp::file::OpenMonitorFile(native);
    if (file == nullptr) {
      // Saved before unlock and the trace calls, which may change errno.
      int error = errno;
      // The lock is given up before the sleep so that one busy file does not stall the check sums
      // of other files.
      hold.unlock();
      if (error == EBUSY || error == ETXTBSY) {  // the platform's sharing violation
        FILE_DETAIL(identity_trace, "%s retry count %d\n", name, attempt);
        std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        continue;
      }
      FILE_ERROR(identity_trace, "*****File %s open failed. ErrorText <%s>\n", name,
                 strerror(error));
      break;
    }
    io->srcFileFD = file;
    int endOfFile = 0;
    char* line = QAV0_ReadFileData(&file, shared.data.data(), io->DataBufferSize, &endOfFile);
    int length = line != nullptr ? static_cast<int>(strlen(line)) : 0;
    if (length > 0) sum = QAV0_ComputeCheckSum(line, length, 1);
    if (block != nullptr && block->PatternInUse != 0) {
      // Set only after a successful open; a failed open leaves the earlier value.
      block->MatchedFileEmpty = sum == 0 ? 1 : 0;
      if (sum == 0)
        FILE_DETAIL(identity_trace, "Note: Pattern matched MonitorFileName <%s> is empty\n", name);
    }
    io->srcFileFD = nullptr;
    QAV0_FileClose(&file);
    break;
  }
  return sum;
}

// Example: a text attribute of MaxAttrValueSize 32 and a 4-byte number give 80 + (32 + 1) + (10 +
// 1) = 124.
int32_t QAVP_ComputeIObufferSize(const SourceEntry* source) {
  int32_t size = 80;
  if (source == nullptr) return size;
  for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    // strchr also finds the terminating zero, so the second test keeps an unset type from counting
    // as text.
    if (strchr("DNRKZUT", a->AttrType) != nullptr && a->AttrType != '\0') {
      size += a->MaxAttrValueSize;
    } else {
      switch (a->AttrSpecSize) {
        case 2:
          size += 5;
          break;
        case 4:
          size += 10;
          break;
        case 24:
          size += 30;
          break;
        default:
          size += 10;
          FILE_ERROR(identity_trace,
                     "*** Logic error. Invalid attribute type. Size of 10 assumed\n");
          break;
      }
    }
    size += 1;
  }
  return size;
}

namespace xdpudp {

void ReleaseIOEntryResources(DP_Anchor* anchor, IOEntry* entry) {
  if (entry == nullptr) {
    FILE_DETAIL(identity_trace, "Received NULL IO pointer. Exiting...\n");
    return;
  }
  FILE_DETAIL(identity_trace, "Releasing resources for IOEntry @%p\n", static_cast<void*>(entry));
  // A sampler that still holds the entry finishes its sample first.
  BSS1_GetLock(&entry->EntryLock);
  // The lock is part of the entry, so it must be released before the entry's memory is freed.
  BSS1_ReleaseLock(&entry->EntryLock);
  FreeIOEntry(anchor, entry);
}

FileIdentity FileIdentityOf(const char* path) {
  FileIdentity identity;
  struct stat status {};
  // stat follows symbolic links, so a link and its target get the same identity. On failure known
  // stays false and the zeros mean nothing.
  if (path != nullptr && stat(path, &status) == 0) {
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.known = true;
  }
  return identity;
}

bool IsNewMonitorFile(uint16_t oldCheckSum, uint16_t newCheckSum, const FileIdentity& oldFile,
                      const FileIdentity& newFile) {
  // Differing sums suffice even without identities: an empty file (0) that gains a first line with
  // a nonzero sum counts as new.
  if (oldCheckSum != newCheckSum) return true;
  // Without both identities a replacement cannot be shown, so equal sums mean the same file.
  if (!oldFile.known || !newFile.known) return false;
  // Catches a log that was renamed and recreated with the same header line: the sums agree but the
  // inode differs.
  return oldFile.device != newFile.device || oldFile.inode != newFile.inode;
}

}  // namespace xdpudp
