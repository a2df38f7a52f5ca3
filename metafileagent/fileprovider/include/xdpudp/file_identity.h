// The identity of a monitored file (the check sum of its first line and where it lives),
// the size of a file source's record buffers, and the release of I/O entries.
#pragma once

#include <sys/types.h>

#include <cstdint>

struct DP_Anchor;
struct IOEntry;
struct SourceEntry;
struct FileSpecControlBlock;

// The 16-bit check sum of the monitored file's first line (at most DataBufferSize - 1
// characters, its line end included); 0 for a missing, unreadable or empty file. The
// file is the block's current file with a pattern, else the source's path text. The
// entry's srcFileFD is left closed. All callers of the process share one buffer, made once
// and kept for the process's life.
uint16_t QAVP_FormatFileIDcheckSum(IOEntry* io, FileSpecControlBlock* block);

// Bytes of one record buffer of the source: 80, and per attribute its length (text types)
// or a width by its binary length, plus 1.
int32_t QAVP_ComputeIObufferSize(const SourceEntry* source);

namespace xdpudp {

// The runtime table's I/O release (what QAVP_ReleaseIOResources calls): unchains and
// frees an I/O entry once no sampler holds its EntryLock.
void ReleaseIOEntryResources(DP_Anchor* anchor, IOEntry* entry);

// Where a file lives; two names with the same identity are the same file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
};
FileIdentity FileIdentityOf(const char* path);

// A monitored file was replaced: its first line's check sum changed, or it now lives on
// another device or inode even with the same first line.
bool IsNewMonitorFile(uint16_t oldCheckSum, uint16_t newCheckSum, const FileIdentity& oldFile,
                      const FileIdentity& newFile);

}  // namespace xdpudp
