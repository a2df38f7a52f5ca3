// The log service: the process's list of open logs under one lock, and the calls over it.
// Every call holds the lock for its whole length, file work included.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "message_record.h"
#include "qbscore/qbsms.h"
#include "qbscore/qbstr.h"
#include "qbsmem/log1.h"
#include "qfn/bytes.h"
#include "qfn/owner_only_file.h"
#include "qfn/ras1.h"

struct LOG1_Log {
  char eye[4] = {'L', 'O', 'G', '1'};
  int32_t mode = 0;
  std::string file_name;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream{nullptr, &std::fclose};
  int32_t open_count = 1;
  std::vector<uint8_t> write_buffer;
};

namespace {

constexpr size_t kMaxNameLength = 255;
constexpr uint32_t kHeaderBytes = 8;

RAS1_EPB logBlock_ = RAS1_EPB_INIT("LOG1");

// The process block "LOGA": the lock and the open logs, which it owns.
struct LogAnchor {
  std::mutex lock;
  std::list<std::unique_ptr<LOG1_Log>> open;

  std::list<std::unique_ptr<LOG1_Log>>::iterator Find(const LOG1_Log* log) {
    for (auto it = open.begin(); it != open.end(); ++it)
      if (it->get() == log) return it;
    return open.end();
  }
};

LogAnchor& Anchor() {
  static LogAnchor* anchor = new LogAnchor;  // never freed: logs may be used while the process ends
  return *anchor;
}

// A record its writer was killed in the middle of appending would hide every record
// appended after it from a reader: an open for appending cuts it, traced. A log another
// process has open for appending (it holds a shared lock on the file while open) is left
// as it is, as its last record may still be being written.
void CutTornTail(std::FILE* stream, const std::string& file_name) {
  const int fd = fileno(stream);
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat info {};
    if (fstat(fd, &info) == 0) {
      const uint64_t size = static_cast<uint64_t>(info.st_size);
      uint64_t at = 0;
      uint8_t header[kHeaderBytes];
      while (at + kHeaderBytes <= size && pread(fd, header, kHeaderBytes, static_cast<off_t>(at)) ==
                                              static_cast<ssize_t>(kHeaderBytes)) {
        const uint64_t next = at + kHeaderBytes + qfn::LoadLE32(header + 4);
        if (next > size) break;
        at = next;
      }
      if (at < size) {
        if (ftruncate(fd, static_cast<off_t>(at)) == 0) {
          qbstrnot(&logBlock_, __LINE__, 20, "Torn record at offset %llu of %s cut",
                   static_cast<unsigned long long>(at), file_name.c_str());
        } else {
          qbstrerr(&logBlock_, __LINE__, "Unable to cut the torn record of %s, errno = %d",
                   file_name.c_str(), errno);
        }
      }
    }
  }
  // Held until the log is closed; a failure only means another writer's open is not
  // seen by the next cut.
  flock(fd, LOCK_SH | LOCK_NB);
}

LOG1_Log* OpenLocked(LogAnchor& anchor, const char* name, int32_t mode, int32_t* status) {
  std::string file_name = std::string(name) + ".lg1";
  if (mode == LOG1_APPEND) {
    for (auto& log : anchor.open) {
      if (log->mode == LOG1_APPEND && log->file_name == file_name) {
        ++log->open_count;
        *status = LOG1_OK;
        return log.get();
      }
    }
  }
  auto log = std::make_unique<LOG1_Log>();
  log->mode = mode;
  log->file_name = std::move(file_name);
  // Appends read the file too, to find a torn last record.
  log->stream.reset(qfn::OpenOwnerOnly(log->file_name.c_str(), mode == LOG1_APPEND ? "a+b" : "rb"));
  if (!log->stream) {
    qbstrerr(&logBlock_, __LINE__, "Unable to open log %s", name);
    *status = LOG1_FILE_ERROR;
    return nullptr;
  }
  if (mode == LOG1_APPEND) CutTornTail(log->stream.get(), log->file_name);
  anchor.open.push_back(std::move(log));
  *status = LOG1_OK;
  return anchor.open.back().get();
}

void CloseLocked(LogAnchor& anchor, std::list<std::unique_ptr<LOG1_Log>>::iterator it) {
  if (--(*it)->open_count == 0) anchor.open.erase(it);
}

int32_t WriteLocked(LOG1_Log& log, uint32_t type, const void* data, uint32_t length) {
  size_t needed = static_cast<size_t>(length) + kHeaderBytes;
  if (log.write_buffer.size() < needed) {
    log.write_buffer.clear();
    log.write_buffer.shrink_to_fit();
    try {
      log.write_buffer.resize(needed);
    } catch (const std::bad_alloc&) {
      qbstrerr(&logBlock_, __LINE__, "Unable to allocate %zu bytes for log buffer %s", needed,
               log.file_name.c_str());
      return LOG1_NO_STORAGE;
    }
  }
  uint8_t* p = log.write_buffer.data();
  qfn::StoreLE32(p, type);
  qfn::StoreLE32(p + 4, length);
  if (length > 0) std::memcpy(p + kHeaderBytes, data, length);
  if (std::fwrite(p, 1, needed, log.stream.get()) != needed || std::fflush(log.stream.get()) != 0) {
    qbstrerr(&logBlock_, __LINE__, "Unable to write to log %s, errno = %d", log.file_name.c_str(),
             errno);
    return LOG1_FILE_ERROR;
  }
  return LOG1_OK;
}

// Bytes left between the stream's position and the end of the file, or -1.
long long Remaining(std::FILE* stream) {
  struct stat info {};
  long position = std::ftell(stream);
  if (position < 0 || fstat(fileno(stream), &info) != 0) return -1;
  return static_cast<long long>(info.st_size) - position;
}

int32_t ReadLocked(LOG1_Log& log, uint32_t* type, void* buffer, uint32_t buffer_length,
                   uint32_t* data_length) {
  std::FILE* stream = log.stream.get();
  for (;;) {
    uint8_t header[kHeaderBytes];
    if (std::fread(header, 1, kHeaderBytes, stream) != kHeaderBytes) return LOG1_NOT_OPEN;
    uint32_t record_type = qfn::LoadLE32(header);
    uint32_t length = qfn::LoadLE32(header + 4);
    if (Remaining(stream) < static_cast<long long>(length)) {
      qbstrerr(&logBlock_, __LINE__, "Unexpected error reading %s", log.file_name.c_str());
      return LOG1_FILE_ERROR;
    }
    if (*type != 0 && *type != record_type) {
      if (std::fseek(stream, static_cast<long>(length), SEEK_CUR) != 0) return LOG1_FILE_ERROR;
      continue;
    }
    if (length > buffer_length) {
      qbstrerr(&logBlock_, __LINE__, "Buffer length %u is too small, %u required for %s",
               buffer_length, length, log.file_name.c_str());
      // Back to the record's start, so that a larger buffer can have it.
      std::fseek(stream, -static_cast<long>(kHeaderBytes), SEEK_CUR);
      return LOG1_TOO_SMALL;
    }
    if (length > 0 && std::fread(buffer, 1, length, stream) != length) {
      qbstrerr(&logBlock_, __LINE__, "Unexpected error reading %s", log.file_name.c_str());
      return LOG1_FILE_ERROR;
    }
    *type = record_type;
    *data_length = length;
    return LOG1_OK;
  }
}

void NotOpen(const char* what) { qbstrnot(&logBlock_, __LINE__, 20, "%s", what); }

}  // namespace

extern "C" {

int32_t LOG1_Open(const char* name, int32_t mode, LOG1_Handle* handle) {
  if (name == nullptr || handle == nullptr) return LOG1_TOO_SMALL;
  if (std::strlen(name) > kMaxNameLength) {
    qbstrerr(&logBlock_, __LINE__, "Log name of %zu characters is too long", std::strlen(name));
    return LOG1_TOO_SMALL;
  }
  LogAnchor& anchor = Anchor();
  std::lock_guard<std::mutex> hold(anchor.lock);
  int32_t status = LOG1_OK;
  LOG1_Log* log = OpenLocked(anchor, name, mode, &status);
  if (log != nullptr) handle->log = log;
  return status;
}

int32_t LOG1_Close(LOG1_Handle* handle) {
  LogAnchor& anchor = Anchor();
  std::lock_guard<std::mutex> hold(anchor.lock);
  auto it = handle == nullptr ? anchor.open.end() : anchor.Find(handle->log);
  if (it == anchor.open.end()) {
    NotOpen("Attempt to close a log which is not open");
    return LOG1_NOT_OPEN;
  }
  CloseLocked(anchor, it);
  return LOG1_OK;
}

int32_t LOG1_Write(LOG1_Handle* handle, uint32_t type, const void* data, uint32_t length) {
  LogAnchor& anchor = Anchor();
  std::lock_guard<std::mutex> hold(anchor.lock);
  auto it = handle == nullptr ? anchor.open.end() : anchor.Find(handle->log);
  if (it == anchor.open.end()) {
    NotOpen("Attempt to access a log which is not open");
    return LOG1_NOT_OPEN;
  }
  return WriteLocked(**it, type, data, length);
}

int32_t LOG1_Read(LOG1_Handle* handle, uint32_t* type, void* buffer, uint32_t buffer_length,
                  uint32_t* data_length) {
  LogAnchor& anchor = Anchor();
  std::lock_guard<std::mutex> hold(anchor.lock);
  auto it = handle == nullptr ? anchor.open.end() : anchor.Find(handle->log);
  if (it == anchor.open.end()) {
    NotOpen("Attempt to access a log which is not open");
    return LOG1_NOT_OPEN;
  }
  if (type == nullptr || data_length == nullptr || (buffer == nullptr && buffer_length > 0))
    return LOG1_TOO_SMALL;
  return ReadLocked(**it, type, buffer, buffer_length, data_length);
}

int32_t LOG1_Register(const char* name, int32_t writer_type, LOG1_Handle* handle) {
  int32_t status = LOG1_Open(name, LOG1_APPEND, handle);
  if (status != LOG1_OK) return status;
  if (writer_type != LOG1_MESSAGE_WRITER) {
    qbstrerr(&logBlock_, __LINE__, "Unknown writer type %d", writer_type);
    LOG1_Close(handle);
    return LOG1_TOO_SMALL;
  }
  status = qbsmsrw(&LOG1_WriteToLog, handle->log);
  if (status != 0) LOG1_Close(handle);
  return status;
}

int32_t LOG1_DeRegister(LOG1_Handle* handle, int32_t writer_type) {
  if (writer_type != LOG1_MESSAGE_WRITER) {
    qbstrerr(&logBlock_, __LINE__, "Unknown log type specified");
    return LOG1_TOO_SMALL;
  }
  if (handle != nullptr) qbsmsdw(&LOG1_WriteToLog, handle->log);
  LOG1_Close(handle);
  return LOG1_OK;
}

void LOG1_WriteToLog(const qbsms_writer_record_t* record, void* log) {
  if (record == nullptr) return;
  std::vector<uint8_t> data = qbsmem::BuildMessageRecord(*record);
  LOG1_Handle handle{nullptr, static_cast<LOG1_Log*>(log)};
  LOG1_Write(&handle, LOG1_MESSAGE_RECORD, data.data(), static_cast<uint32_t>(data.size()));
}

}  // extern "C"
