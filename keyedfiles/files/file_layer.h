// The store's own file layer: POSIX-like calls with the store's open flags over the
// current FileSystem, whole-block reads and writes, and the two name helpers the
// databases derive their file names with. Offsets are 32-bit: a file is addressed up to
// 2 GiB - 1 bytes, and a write that would end beyond that is refused.
//
// The names are those of the C library, so they live in namespace qbsfiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "file_system.h"

namespace qbsfiles {

// The layer's open flags (its own values, not the C library's).
inline constexpr int kOpenWriteOnly = 0x1;
inline constexpr int kOpenReadWrite = 0x2;
inline constexpr int kOpenReadOnly = 0x4;
inline constexpr int kOpenSequential = 0x8;
inline constexpr int kOpenCreate = 0x100;
inline constexpr int kOpenTruncate = 0x200;
inline constexpr int kOpenCreateAlso = 0x400;
inline constexpr int kOpenText = 0x4000;
inline constexpr int kOpenBinary = 0x8000;
// The two combinations the store uses.
inline constexpr int kOpenBinaryReadWrite = kOpenBinary | kOpenReadWrite;  // 0x8002
inline constexpr int kOpenBinaryReadOnly = kOpenBinary | kOpenReadOnly;    // 0x8004

// Permissions of creat.
inline constexpr int kPermitWrite = 0x80;
inline constexpr int kPermitReadWrite = 0x180;

// The words an open settles, kept for the traces and the write rule.
inline constexpr uint32_t kAccessRead = 0x80000000u;
inline constexpr uint32_t kAccessWrite = 0x40000000u;
inline constexpr uint32_t kAttributeNormal = 0x80u;
inline constexpr uint32_t kAttributeSequential = 0x08000000u;
inline constexpr uint32_t kAttributeRandom = 0x10000000u;  // writes go to the current position
inline constexpr uint32_t kDispositionCreateAlways = 2;
inline constexpr uint32_t kDispositionOpenExisting = 3;
inline constexpr uint32_t kDispositionTruncateExisting = 5;

// The largest byte offset a file of the store may reach.
inline constexpr uint32_t kMaxFileOffset = 0x7FFFFFFFu;

// A file-layer handle: made by creat or open, freed by close.
struct cb_file {
  std::unique_ptr<File> file;
  std::string name;
  uint32_t disposition = 0;
  uint32_t attributes = 0;
  uint32_t access = 0;
  uint32_t share = 0;
  uint32_t position = 0;
  // Once a sync failed, the kernel may have dropped the pages it could not write: every
  // later sync of this handle fails too, until the file is opened again.
  bool sync_failed = false;
};

// Makes or empties the file for writing (only 0x80 and 0x180 ask for write access; the
// store passes 0x180). The file is owner-only and is emptied only once this handle holds
// the file's writer lock, so a file another process writes is refused, never emptied.
cb_file* creat(const char* name, int permission);
// Opens by the flag rules; a handle with write access holds the file's writer lock (a
// second writer is refused with errno EWOULDBLOCK), a read-only one takes none.
cb_file* open(const char* name, int flags, int mode = 0);
int unlink(const char* name);
// Bytes read from the current position (0 at the end), or -1 with errno EAGAIN.
int read(cb_file* handle, void* buffer, uint32_t count);
// Bytes read at offset, the handle's position left alone (0 at the end), or -1 with errno
// EAGAIN: threads that share a handle read through it at once.
int read_at(cb_file* handle, uint32_t offset, void* buffer, uint32_t count);
// Bytes written, or -1. A handle without the random-access attribute appends.
int write(cb_file* handle, const void* buffer, uint32_t count);
int close(cb_file* handle);
// origin 0 begin, 1 current, 2 end (other values: begin). The new position, or -1.
int32_t lseek(cb_file* handle, int32_t offset, int origin);
// Whole blocks: 1, or -1 for a short or failed transfer.
int read_blk(cb_file* handle, uint32_t block, uint32_t block_size, void* buffer);
// Up to count whole blocks from block on, in one read: the number of whole blocks read
// (fewer at the end of the file), or -1.
int read_blks(cb_file* handle, uint32_t block, uint32_t count, uint32_t block_size, void* buffer);
int write_blk(cb_file* handle, uint32_t block, uint32_t block_size, const void* buffer);
// The written data reaches stable storage: 1, or -1 (and -1 for every later sync).
int sync(cb_file* handle);
// The writer lock of the handle: 0 when held, -1 when another writer holds it.
int lock_file(cb_file* handle);
int unlock_file(cb_file* handle);
// The file's length in bytes, or -1.
int64_t file_size(cb_file* handle);

// Copies source into destination when it is not longer than limit characters; null
// (and nothing copied) otherwise.
char* cpy_name(const char* source, char* destination, size_t limit);
// Replaces the extension of name in place (see the .cpp for the rule) or appends one;
// the caller leaves room for it. Gives name.
char* set_ext(char* name, const char* extension);
// The same on a string.
std::string WithExtension(const std::string& name, const char* extension);

}  // namespace qbsfiles
