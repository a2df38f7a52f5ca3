// Fuzz entry of the /proc readers' parsers: a stat line and a cmdline block.
//
// Input: a mode byte (bit 0: cmdline, other bits pick the cut), then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "procfs/procfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode & 1) {
    const size_t cap = mode >> 1;
    std::string line = procfs::CommandLineText(text, cap);
    if (line.size() > cap || line.find('\0') != std::string::npos) abort();
    return 0;
  }
  std::optional<procfs::ProcessStat> stat = procfs::ParseProcessStat(text);
  if (stat && (stat->pid < 0 || stat->ppid < 0 || stat->comm.size() > text.size())) abort();
  return 0;
}
