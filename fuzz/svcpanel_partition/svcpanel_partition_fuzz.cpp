// Fuzz entry of the partition file: the input read as a partition file, its rows written
// back and read again. Rows whose name reads back as a name (not empty, not a comment)
// and whose line fits come back as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "svcframe/partition_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  svcframe::PartitionText parsed = svcframe::ParsePartitionText(text);
  std::vector<svcframe::PartitionRow> kept;
  for (const svcframe::PartitionRow& row : parsed.rows) {
    if (row.name.find_first_of(": \n") != std::string::npos) abort();
    if (row.hosts.find_first_of(":\n") != std::string::npos) abort();
    if (row.name.empty() || row.name.front() == '#') continue;
    if (svcframe::FormatPartitionRows({row}).size() > svcframe::kMaxPartitionLine) continue;
    kept.push_back(row);
  }
  svcframe::PartitionText again = svcframe::ParsePartitionText(svcframe::FormatPartitionRows(kept));
  if (!again.refusedLines.empty() || again.rows.size() != kept.size()) abort();
  if (again.rows != kept) abort();
  return 0;
}
