// Reads a saved fuzz corpus: a gzip-compressed ustar archive of plain files, as
// scripts/fuzz-corpus.sh writes it. Anything else in the archive (a directory, a link,
// a path, an oversized entry) refuses the whole archive with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qtest {

struct TarLimits {
  size_t maxEntryBytes = size_t{1} << 20;
  size_t maxEntries = 65536;
  size_t maxTotalBytes = size_t{256} << 20;
};

struct TarEntry {
  std::string name;
  std::vector<uint8_t> bytes;
};

struct TarContents {
  std::vector<TarEntry> entries;  // in archive order
  std::string error;              // empty when the whole archive was read
};

TarContents ReadTarGz(const std::string& path, const TarLimits& limits = {});

}  // namespace qtest
