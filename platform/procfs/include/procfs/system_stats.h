// Readers of the machine-wide files of /proc (processor times, memory, network
// interfaces, load) and of file-system space. Each parser takes the file's text, so that
// it can be fed any bytes; each reader reads the live file (at most kMaxProcFileBytes).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace procfs {

// A /proc file longer than this is cut (a system-wide file is a few KiB per processor).
constexpr size_t kMaxProcFileBytes = 4 * 1024 * 1024;

// One "cpu" or "cpuN" line of /proc/stat, in clock ticks (TicksPerSecond of procfs.h).
struct CpuTimes {
  std::string name;  // "cpu" for the sum of all processors, else "cpu0", "cpu1", ...
  uint64_t user = 0;
  uint64_t nice = 0;
  uint64_t system = 0;
  uint64_t idle = 0;
  uint64_t iowait = 0;
  uint64_t irq = 0;
  uint64_t softirq = 0;
  uint64_t steal = 0;

  uint64_t Total() const { return user + nice + system + idle + iowait + irq + softirq + steal; }
};

struct SystemStat {
  std::vector<CpuTimes> cpus;  // the sum line first, then each processor in file order
  uint64_t context_switches = 0;
  uint64_t processes_created = 0;
  uint64_t procs_running = 0;
};

// /proc/stat; nothing when it has no "cpu" sum line or a line is malformed.
std::optional<SystemStat> ParseSystemStat(std::string_view text);
// /proc/meminfo: name to bytes ("kB" values are multiplied out; counts stay as they are).
std::optional<std::map<std::string, uint64_t>> ParseMeminfo(std::string_view text);

// One interface line of /proc/net/dev.
struct InterfaceCounters {
  std::string name;
  uint64_t rx_bytes = 0;
  uint64_t rx_packets = 0;
  uint64_t rx_errors = 0;
  uint64_t rx_dropped = 0;
  uint64_t tx_bytes = 0;
  uint64_t tx_packets = 0;
  uint64_t tx_errors = 0;
  uint64_t tx_dropped = 0;
};
std::optional<std::vector<InterfaceCounters>> ParseNetDev(std::string_view text);

// /proc/loadavg: the scheduling entities that exist (threads of every process).
struct LoadAverage {
  double one_minute = 0;
  uint64_t runnable = 0;
  uint64_t threads = 0;
};
std::optional<LoadAverage> ParseLoadAverage(std::string_view text);

// /proc/uptime: seconds since boot.
std::optional<double> ParseUptime(std::string_view text);

// One line of /proc/self/mounts; octal escapes ("\040") in the mount point decoded.
struct MountEntry {
  std::string device;
  std::string mount_point;
  std::string type;
};
std::optional<std::vector<MountEntry>> ParseMounts(std::string_view text);

// The live files (nothing when unreadable).
std::optional<std::string> ReadProcFile(const char* path);
std::optional<SystemStat> ReadSystemStat();
std::optional<std::map<std::string, uint64_t>> ReadMeminfo();
std::optional<std::vector<InterfaceCounters>> ReadNetDev();
std::optional<LoadAverage> ReadLoadAverage();
std::optional<double> ReadUptime();
std::optional<std::vector<MountEntry>> ReadMounts();

// Space of the file system that holds path, in bytes.
struct FileSystemSpace {
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;  // available to unprivileged users
};
std::optional<FileSystemSpace> ReadFileSystemSpace(const std::string& path);

}  // namespace procfs
