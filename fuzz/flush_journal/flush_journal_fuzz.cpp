// Flush journals of random bytes scanned as an open for writing scans the one it finds
// beside an index file: a committed scan names only images that lie inside the journal,
// all of one size; anything else finds nothing to replay.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/flush_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbsfiles::JournalScan scan = qbsfiles::ScanJournal(
      [data, size](uint64_t offset, void* out, size_t count) -> int64_t {
        if (offset >= size) return 0;
        size_t n = count < size - offset ? count : size - offset;
        std::memcpy(out, data + offset, n);
        return static_cast<int64_t>(n);
      },
      size, 8192);
  if (!scan.committed && !scan.images.empty()) std::abort();
  for (const auto& [block, offset] : scan.images) {
    if (offset + scan.block_size > size || scan.block_size == 0 || scan.block_size > 8192)
      std::abort();
  }
  return 0;
}
