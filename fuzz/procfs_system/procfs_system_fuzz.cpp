// Fuzz entry of the parsers of the machine-wide /proc files.
//
// Input: a selector byte (its value modulo 6 picks the parser), then the file text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "procfs/system_stats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0:
      if (auto stat = procfs::ParseSystemStat(text)) {
        if (stat->cpus.empty() || stat->cpus[0].name != "cpu") abort();
      }
      break;
    case 1:
      procfs::ParseMeminfo(text);
      break;
    case 2:
      if (auto interfaces = procfs::ParseNetDev(text)) {
        for (const auto& i : *interfaces)
          if (i.name.empty() || i.name.size() > text.size()) abort();
      }
      break;
    case 3:
      procfs::ParseLoadAverage(text);
      break;
    case 4:
      if (auto seconds = procfs::ParseUptime(text); seconds && *seconds < 0) abort();
      break;
    case 5:
      if (auto mounts = procfs::ParseMounts(text)) {
        for (const auto& m : *mounts)
          if (m.mount_point.size() > text.size()) abort();
      }
      break;
  }
  return 0;
}
