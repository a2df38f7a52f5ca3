/*
 * A handle pairs an open File with a 32-bit position and the access, attribute and disposition
 * words that creat and open settle. Both ask the current file system for the file, then go through
 * LockAndPrepare, which locks it and, where asked, empties it. The block calls turn a block number
 * into a byte offset, move the position with lseek and go on through read or write, so they share
 * the handle's position; read_at leaves it alone. Failures come back as null or -1. The name
 * helpers at the end touch no file.
 */
#include "file_layer.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

#include "trace.h"

namespace qbsfiles {

namespace {

const char* OriginName(int origin) {
  switch (origin) {
    case 1:
      return "FILE_CURRENT";
    case 2:
      return "FILE_END";
    default:
      return "FILE_BEGIN";
  }
}

// Takes the writer lock and, for the dispositions that empty a file, empties it: only
// while the lock is held, so that no other writer's file is ever cut.
bool LockAndPrepare(cb_file* handle) {
  // Returning here keeps a handle without write access from reaching the truncation below,
  // whatever its disposition.
  if ((handle->access & kAccessWrite) == 0) return true;
  if (!handle->file->TryLock()) {
    errno = EWOULDBLOCK;
    return false;
  }
  if (handle->disposition == kDispositionCreateAlways ||
      handle->disposition == kDispositionTruncateExisting) {
    if (!handle->file->Truncate(0)) return false;
  }
  return true;
}

// Truncate-existing has no kind of its own: it opens as kReadWrite, so a missing file is an error,
// and LockAndPrepare does the emptying once the lock is held.
OpenKind KindOf(const cb_file& handle) {
  if (handle.disposition == kDispositionCreateAlways) return OpenKind::kCreate;
  return (handle.access & kAccessWrite) != 0 ? OpenKind::kReadWrite : OpenKind::kReadOnly;
}

}  // namespace

cb_file* creat(const char* name, int permission) {
  auto handle = std::make_unique<cb_file>();
  handle->name = name;
  handle->disposition = kDispositionCreateAlways;
  handle->attributes = kAttributeNormal;
  if (permission == kPermitWrite) {
    handle->access = kAccessWrite;
    handle->share = 1;
  } else if (permission == kPermitReadWrite) {
    handle->access = kAccessRead | kAccessWrite;
    handle->share = 1;
  } else {
    handle->access = kAccessRead;
    handle->share = 3;
  }
  // A file made for reading only would be empty for ever; it is made writable all the
  // same and left empty, as the create-always disposition leaves it.
  handle->file = CurrentFileSystem().Open(name, OpenKind::kCreate);
  // errno is copied at once because closing the file and the trace calls below may change it; the
  // copy is put back just before null is returned.
  int error = errno;
  if (handle->file != nullptr) {
    uint32_t access = handle->access;
    // LockAndPrepare skips handles without write access, so the bit is lent for the call and taken
    // back after it. With a read-only permission this is what gets the file locked and emptied.
    handle->access |= kAccessWrite;
    if (!LockAndPrepare(handle.get())) {
      error = errno;
      handle->file.reset();
    }
    handle->access = access;
  }
  if (handle->file == nullptr) {
    KF_ERROR("CreateFile failed, rc = %d", error);
    KF_ERROR("File name = %s", name);
    KF_ERROR("Attribute = %08X", handle->attributes);
    KF_ERROR("Flags     = %08X", handle->disposition);
    KF_ERROR("Mode      = %08X", handle->access);
    errno = error;
    return nullptr;
  }
  return handle.release();
}

cb_file* open(const char* name, int flags, int mode) {
  auto handle = std::make_unique<cb_file>();
  handle->name = name;
  bool failed = false;
  // Exactly one of the three access flags must be set: 0x8002 carries only the read-write one,
  // while 0x8006 carries two, matches no branch and fails with EINVAL.
  const bool read_only = (flags & kOpenReadOnly) != 0;
  const bool write_only = (flags & kOpenWriteOnly) != 0;
  const bool read_write = (flags & kOpenReadWrite) != 0;
  if (read_only && !write_only && !read_write) {
    handle->access = kAccessRead;
    handle->share = 3;
  } else if (write_only && !read_write && !read_only) {
    handle->access = kAccessWrite;
    handle->share = 1;
  } else if (read_write && !write_only && !read_only) {
    handle->access = kAccessRead | kAccessWrite;
    handle->share = 1;
  } else {
    KF_ERROR("Invalid open flags %d", flags);
    errno = EINVAL;
    failed = true;
  }

  // The order of the branches settles conflicts: sequential wins over creation and truncation, and
  // creation over truncation, so 0x208 empties nothing. The attribute chosen here also decides
  // whether write honours the position.
  if ((flags & kOpenSequential) != 0) {
    handle->disposition = kDispositionOpenExisting;
    handle->attributes = kAttributeSequential;
  } else if ((flags & (kOpenCreate | kOpenCreateAlso)) != 0) {
    // No caller of the store passes a creation flag; a write-only open makes the file as
    // creat does, any other opens an existing one. Either appends on write.
    handle->disposition =
        handle->access == kAccessWrite ? kDispositionCreateAlways : kDispositionOpenExisting;
    handle->attributes = kAttributeNormal;
  } else if ((flags & kOpenTruncate) != 0) {
    handle->disposition = kDispositionTruncateExisting;
    handle->attributes = kAttributeRandom;
  } else {
    handle->disposition = kDispositionOpenExisting;
    handle->attributes = kAttributeRandom;
  }

  if ((flags & kOpenText) != 0 && (flags & kOpenBinary) != 0) {
    KF_ERROR("Cannot specify both TEXT and BINARY");
    errno = EINVAL;
    failed = true;
  } else if ((flags & kOpenBinary) == 0) {
    // A missing binary flag is refused even when the text flag is absent too. The result is tested
    // after this chain, so a call with bad access flags as well reports both.
    KF_ERROR("Text files not supported");
    errno = EINVAL;
    failed = true;
  }
  if (failed) return nullptr;
  if (handle->disposition == kDispositionTruncateExisting && (handle->access & kAccessWrite) == 0) {
    // Emptying a file needs write access.
    KF_ERROR("CreateFile failed, rc = %d", EACCES);
    errno = EACCES;
    return nullptr;
  }

  KF_TRACE(kLevelDetail, "Opening file %s", name);
  KF_TRACE(kLevelDetail, "File  Attr  = %08X", handle->attributes);
  KF_TRACE(kLevelDetail, "Open  Flags = %08X", handle->disposition);
  KF_TRACE(kLevelDetail, "Open  Mode  = %08X", handle->access);
  KF_TRACE(kLevelDetail, "Share Mode  = %08X", handle->share);
  // The lock belongs to the open file, so the open comes first. When the lock or the truncation
  // fails, dropping the File closes it and the call ends as a failed open.
  handle->file = CurrentFileSystem().Open(name, KindOf(*handle));
  if (handle->file != nullptr && !LockAndPrepare(handle.get())) handle->file.reset();
  if (handle->file == nullptr) {
    int error = errno;
    KF_ERROR("CreateFile failed, rc = %d", error);
    errno = error;
    return nullptr;
  }
  handle->file->Advise((handle->attributes & kAttributeSequential) != 0 ? AccessPattern::kSequential
                                                                        : AccessPattern::kRandom);
  return handle.release();
}

int unlink(const char* name) {
  if (CurrentFileSystem().Remove(name)) return 0;
  KF_ERROR("DeleteFile failed, rc = %d", errno);
  return -1;
}

int read(cb_file* handle, void* buffer, uint32_t count) {
  int64_t n = handle->file->ReadAt(handle->position, buffer, count);
  if (n < 0) {
    errno = EAGAIN;
    return -1;
  }
  // The position moves by the bytes really read; a failed read leaves it where it was.
  handle->position += static_cast<uint32_t>(n);
  return static_cast<int>(n);
}

int read_at(cb_file* handle, uint32_t offset, void* buffer, uint32_t count) {
  int64_t n = handle->file->ReadAt(offset, buffer, count);
  if (n < 0) {
    errno = EAGAIN;
    return -1;
  }
  return static_cast<int>(n);
}

int write(cb_file* handle, const void* buffer, uint32_t count) {
  // Without the random attribute the position is replaced by the file's length before the write,
  // so an earlier lseek has no effect. Handles from creat are of this kind.
  if ((handle->attributes & kAttributeRandom) == 0) {
    KF_TRACE(kLevelDetail, "Appending to end of file");
    int64_t size = handle->file->Size();
    if (size < 0) {
      KF_ERROR("Error writing %d bytes to file, rc = %d", static_cast<int>(count), errno);
      errno = EAGAIN;
      return -1;
    }
    // Tested before the narrowing cast below, which would turn a length of 4 GiB into position 0.
    if (size > kMaxFileOffset) {
      KF_ERROR("Error writing %d bytes to file, rc = %d", static_cast<int>(count), EFBIG);
      errno = EFBIG;
      return -1;
    }
    handle->position = static_cast<uint32_t>(size);
  }
  // Widened to 64 bits first: position 0x7FFFFFFF plus count 0x80000001 would wrap to 0 in 32 bits
  // and pass. A write ending exactly at kMaxFileOffset is allowed.
  if (static_cast<uint64_t>(handle->position) + count > kMaxFileOffset) {
    KF_ERROR("Error writing %d bytes to file, rc = %d", static_cast<int>(count), EFBIG);
    errno = EFBIG;
    return -1;
  }
  int64_t n = handle->file->WriteAt(handle->position, buffer, count);
  if (n < 0) {
    KF_ERROR("Error writing %d bytes to file, rc = %d", static_cast<int>(count), errno);
    errno = EAGAIN;
    return -1;
  }
  handle->position += static_cast<uint32_t>(n);
  return static_cast<int>(n);
}

// Destroying the handle destroys its File, which releases the writer lock. Nothing is synced here,
// so a caller that needs the data on disk calls sync first.
int close(cb_file* handle) {
  delete handle;
  return 0;
}

int32_t lseek(cb_file* handle, int32_t offset, int origin) {
  KF_TRACE(kLevelSteps, "Positioning to offset %d relative to %s", offset, OriginName(origin));
  int64_t base = 0;
  if (origin == 1) {
    base = handle->position;
  } else if (origin == 2) {
    base = handle->file->Size();
    if (base < 0) return -1;
  }
  // The sum is 64-bit, so position 0x7FFFFFFF plus 1 is refused rather than turning negative. A
  // target past the end of the file is accepted, and a refused one leaves the position unchanged.
  int64_t target = base + offset;
  if (target < 0 || target > kMaxFileOffset) {
    errno = EINVAL;
    return -1;
  }
  handle->position = static_cast<uint32_t>(target);
  return static_cast<int32_t>(target);
}

// The offset is formed in 64 bits: block 0x100000 of 4096 bytes starts at 4 GiB and is refused,
// where 32 bits would wrap to 0 and read block 0.
int read_blk(cb_file* handle, uint32_t block, uint32_t block_size, void* buffer) {
  uint64_t offset = static_cast<uint64_t>(block) * block_size;
  if (offset > kMaxFileOffset) return -1;
  if (lseek(handle, static_cast<int32_t>(offset), 0) != static_cast<int32_t>(offset)) return -1;
  return read(handle, buffer, block_size) == static_cast<int>(block_size) ? 1 : -1;
}

int read_blks(cb_file* handle, uint32_t block, uint32_t count, uint32_t block_size, void* buffer) {
  const uint64_t offset = static_cast<uint64_t>(block) * block_size;
  if (offset > kMaxFileOffset || block_size == 0) return -1;
  // The cap keeps the byte count within the int that read returns.
  const uint64_t bytes = std::min<uint64_t>(uint64_t{count} * block_size, kMaxFileOffset - offset);
  if (lseek(handle, static_cast<int32_t>(offset), 0) != static_cast<int32_t>(offset)) return -1;
  const int got = read(handle, buffer, static_cast<uint32_t>(bytes));
  // The division drops a partial block at the end: 10000 bytes in blocks of 4096 give 2.
  return got < 0 ? -1 : got / static_cast<int>(block_size);
}

// The block lands at its own offset only on a handle with the random attribute; write appends on
// any other.
int write_blk(cb_file* handle, uint32_t block, uint32_t block_size, const void* buffer) {
  uint64_t offset = static_cast<uint64_t>(block) * block_size;
  if (offset > kMaxFileOffset) return -1;
  if (lseek(handle, static_cast<int32_t>(offset), 0) != static_cast<int32_t>(offset)) return -1;
  return write(handle, buffer, block_size) == static_cast<int>(block_size) ? 1 : -1;
}

int sync(cb_file* handle) {
  // A retry is answered from the handle, because a second sync could succeed although the lost
  // pages never reached the disk.
  if (handle->sync_failed) return -1;
  if (handle->file->Sync()) return 1;
  handle->sync_failed = true;
  KF_ERROR("Sync of %s failed, rc = %d", handle->name.c_str(), errno);
  return -1;
}

int lock_file(cb_file* handle) { return handle->file->TryLock() ? 0 : -1; }

int unlock_file(cb_file* handle) {
  handle->file->Unlock();
  return 0;
}

int64_t file_size(cb_file* handle) { return handle->file->Size(); }

char* cpy_name(const char* source, char* destination, size_t limit) {
  size_t length = std::strlen(source);
  // limit leaves out the terminator, so a name of exactly limit characters is copied and the
  // destination needs limit + 1 bytes.
  if (length > limit) return nullptr;
  std::memcpy(destination, source, length + 1);
  return destination;
}

// Scans the name backwards: a '/' or '\' met first, or reaching the first character,
// appends the extension; a character equal to the extension's first character (its dot)
// is replaced, with everything after it, by the extension. The first character of the
// name is never the place to replace, so ".profile" gets the extension appended.
char* set_ext(char* name, const char* extension) {
  size_t length = std::strlen(name);
  size_t at = length;
  // i runs from the last character down to 1. With the extension ".x", "a.b.c" becomes "a.b.x",
  // while "a.b/c" stops at the slash and becomes "a.b/c.x".
  for (size_t i = length; i-- > 1;) {
    if (name[i] == '/' || name[i] == '\\') break;
    if (name[i] == extension[0]) {
      at = i;
      break;
    }
  }
  std::strcpy(name + at, extension);
  return name;
}

std::string WithExtension(const std::string& name, const char* extension) {
  // Sized for the longest outcome, an appended extension with its terminator: "ab.idx" with ".k"
  // gets 9 bytes, becomes "ab.k" and is cut to 4.
  std::string result(name.size() + std::strlen(extension) + 1, '\0');
  std::memcpy(result.data(), name.c_str(), name.size() + 1);
  set_ext(result.data(), extension);
  result.resize(std::strlen(result.c_str()));
  return result;
}

}  // namespace qbsfiles
