// Reading the kernel's process table under /proc.
//
// The parsers take the text of one file and never trust it: a process chooses
// its own name, so the name may hold blanks, parentheses and digits, and a file
// may be cut short when the process ends while it is being read. Readers take
// the /proc root as a parameter so that tests can point them at a fixture tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace procfs {

struct ProcessStat {
  int pid = 0, ppid = 0;
  std::string comm;  // between the first '(' and the LAST ')': a process names itself
  char state = '?';
  uint64_t minor_faults = 0, major_faults = 0;
  uint64_t user_ticks = 0, system_ticks = 0;  // clock ticks (sysconf(_SC_CLK_TCK))
  uint64_t start_ticks = 0;                   // since boot
  int64_t priority = 0, nice = 0, threads = 0;
  uint64_t virtual_bytes = 0, resident_pages = 0;
};

// The longest stat, cmdline or link text the readers take in; anything longer
// is cut (stat) or refused.
inline constexpr size_t kMaxFileBytes = 64 * 1024;

// Fields of one /proc/<pid>/stat text; nullopt when the text is cut short or a
// field is not a number of its type.
std::optional<ProcessStat> ParseProcessStat(std::string_view text);
std::optional<ProcessStat> ReadProcessStat(int pid, const std::string& root = "/proc");

// Every numeric entry of the root, ascending.
std::vector<int> ListProcessIds(const std::string& root = "/proc");

// The raw bytes of /proc/<pid>/cmdline as one line: the NULs between arguments
// become blanks, the trailing NULs go, and the text is cut at `cap` bytes.
std::string CommandLineText(std::string_view raw, size_t cap);
// CommandLineText of the process's cmdline; "" when unreadable (or a kernel thread).
std::string ReadCommandLine(int pid, size_t cap, const std::string& root = "/proc");

// Target of /proc/<pid>/exe; "" when unreadable.
std::string ReadExecutablePath(int pid, const std::string& root = "/proc");

// Clock ticks per second of the tick counters above.
uint64_t TicksPerSecond();

}  // namespace procfs
