// The only door of the keyed file store to the disk. Every byte of an index file or a
// data file passes through one FileSystem: the POSIX one in production, an in-memory one
// with faults (testing/memory_file_system.h) in tests. The file layer above (file_layer.h)
// keeps positions and open modes; these calls are positionless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qbsfiles {

// What an open asks of the file. Only regular files are opened. An open for writing
// never follows a link at the name, and an existing file it opens must be this user's:
// one with a looser mode is made owner-only (a notice says so).
enum class OpenKind {
  kReadOnly,   // an existing file, read only
  kReadWrite,  // an existing file, read and write
  kCreate,     // write only, made (O_EXCL, 0600) when missing; never truncated here
};

// How the file will be read, passed on as a hint.
enum class AccessPattern { kRandom, kSequential };

// One open file (one open file description). ReadAt and Size may be called by several
// threads at once; the other calls are not shared between threads without the caller's
// own lock.
class File {
 public:
  virtual ~File() = default;
  // Bytes read at offset (fewer at the end of the file), or -1 with errno set.
  virtual int64_t ReadAt(uint64_t offset, void* data, size_t size) = 0;
  // Bytes written at offset, or -1 with errno set.
  virtual int64_t WriteAt(uint64_t offset, const void* data, size_t size) = 0;
  // The file's length in bytes, or -1.
  virtual int64_t Size() = 0;
  virtual bool Truncate(uint64_t size) = 0;
  // The data written so far reaches stable storage (fdatasync).
  virtual bool Sync() = 0;
  // An exclusive lock of this open file, refused at once (false, errno EWOULDBLOCK) while
  // another open file of the same name holds it; released by Unlock or by destruction.
  virtual bool TryLock() = 0;
  virtual void Unlock() = 0;
  virtual void Advise(AccessPattern pattern) {}
  // A number that names the open file in dumps (the descriptor).
  virtual int Descriptor() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The open file, or null with errno set.
  virtual std::unique_ptr<File> Open(const std::string& name, OpenKind kind) = 0;
  // False with errno set when the name cannot be removed.
  virtual bool Remove(const std::string& name) = 0;
  // Renames without ever replacing an existing target (errno EEXIST).
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Renames over an existing target in one step: a reader finds the old file or the new.
  virtual bool Replace(const std::string& from, const std::string& to) = 0;
  virtual bool Exists(const std::string& name) = 0;
  // Makes the names made, renamed or removed in the directory of name durable.
  virtual bool SyncDirectoryOf(const std::string& name) = 0;
  // A number that stays the same while the system runs and changes when it starts again
  // (a power loss between): 0 when unknown.
  virtual uint32_t BootTag() = 0;
};

// The file system every file of the store goes through: the POSIX one unless a test put
// another in place.
FileSystem& CurrentFileSystem();
// Puts fs in place (null: the POSIX one again) and gives the one it replaces. Tests only;
// call it while no file of the store is open.
FileSystem* InstallFileSystem(FileSystem* fs);

}  // namespace qbsfiles
