// This machine's classes: processes from /proc, the operating system from /proc/meminfo
// and the uptime, logical disks from the mount table and statvfs.
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "procfs/procfs.h"
#include "procfs/system_stats.h"
#include "src/internal.h"
#include "wbem/provider.h"

namespace qwbem {

namespace {

constexpr const char* kCimv2 = "root\\cimv2";
// Command lines longer than this are cut.
constexpr size_t kMaxCommandLine = 32 * 1024;

std::string HostOf(const ProviderCall& call) {
  return call.host.empty() ? internal::OwnHostName() : call.host;
}

std::chrono::system_clock::time_point BootTime() {
  double uptime = procfs::ReadUptime().value_or(0.0);
  return std::chrono::system_clock::now() -
         std::chrono::duration_cast<std::chrono::system_clock::duration>(
             std::chrono::duration<double>(uptime));
}

void SetTextOrNull(InstanceData* data, const std::string& name, const std::string& text) {
  if (text.empty())
    data->SetNull(name, CIM_STRING);
  else
    data->SetText(name, text);
}

class ProcessProvider : public ClassProvider {
 public:
  std::vector<EnumStep> Enumerate(const ProviderCall& call) override {
    std::vector<EnumStep> steps;
    const uint64_t hz = procfs::TicksPerSecond();
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const auto boot = BootTime();
    const std::string host = HostOf(call);
    for (int pid : procfs::ListProcessIds()) {
      auto stat = procfs::ReadProcessStat(pid);
      if (!stat) continue;  // gone while the table was read
      auto data = std::make_shared<InstanceData>("Win32_Process");
      data->SetText("Handle", std::to_string(pid), true);
      data->SetUint32("ProcessId", static_cast<uint32_t>(pid));
      data->SetUint32("ParentProcessId", static_cast<uint32_t>(stat->ppid));
      data->SetText("Name", stat->comm);
      data->SetText("Caption", stat->comm);
      data->SetText("CSName", host);
      data->SetUint32("ThreadCount", static_cast<uint32_t>(stat->threads));
      data->SetUint32("Priority", static_cast<uint32_t>(stat->priority));
      data->SetUint32("PageFaults", static_cast<uint32_t>(stat->minor_faults + stat->major_faults));
      data->SetUint64("WorkingSetSize", stat->resident_pages * page);
      data->SetUint64("VirtualSize", stat->virtual_bytes);
      // 100-nanosecond units.
      data->SetUint64("UserModeTime", hz ? stat->user_ticks * 10000000 / hz : 0);
      data->SetUint64("KernelModeTime", hz ? stat->system_ticks * 10000000 / hz : 0);
      SetTextOrNull(data.get(), "CommandLine", procfs::ReadCommandLine(pid, kMaxCommandLine));
      SetTextOrNull(data.get(), "ExecutablePath", procfs::ReadExecutablePath(pid));
      auto started = boot + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                std::chrono::duration<double>(
                                    hz ? static_cast<double>(stat->start_ticks) / hz : 0.0));
      data->SetDateTime("CreationDate", CimDateTime(started));
      steps.push_back({std::move(data)});
    }
    return steps;
  }
};

class OperatingSystemProvider : public ClassProvider {
 public:
  std::vector<EnumStep> Enumerate(const ProviderCall& call) override {
    auto data = std::make_shared<InstanceData>("Win32_OperatingSystem");
    auto memory = procfs::ReadMeminfo().value_or(std::map<std::string, uint64_t>{});
    auto value = [&](const char* name) {
      auto it = memory.find(name);
      return it == memory.end() ? uint64_t{0} : it->second;
    };
    uint64_t available = memory.count("MemAvailable") ? value("MemAvailable") : value("MemFree");
    struct utsname names {};
    uname(&names);
    data->SetText("CSName", HostOf(call));
    data->SetText("Caption", names.sysname);
    data->SetText("Version", names.release);
    // Kilobytes, as the class gives them.
    data->SetUint64("TotalVisibleMemorySize", value("MemTotal") / 1024);
    data->SetUint64("FreePhysicalMemory", available / 1024);
    data->SetUint64("TotalVirtualMemorySize", (value("MemTotal") + value("SwapTotal")) / 1024);
    data->SetUint64("FreeVirtualMemory", (available + value("SwapFree")) / 1024);
    data->SetUint32("NumberOfProcesses", static_cast<uint32_t>(procfs::ListProcessIds().size()));
    data->SetDateTime("LastBootUpTime", CimDateTime(BootTime()));
    data->SetDateTime("LocalDateTime", CimDateTime(std::chrono::system_clock::now()));
    return {EnumStep{std::move(data)}};
  }
};

// File systems that hold no files of their own.
bool PseudoFileSystem(const std::string& type) {
  static const std::set<std::string> kPseudo = {
      "proc",      "sysfs",       "cgroup", "cgroup2",  "devpts",     "mqueue",   "securityfs",
      "debugfs",   "tracefs",     "pstore", "bpf",      "autofs",     "configfs", "fusectl",
      "hugetlbfs", "binfmt_misc", "nsfs",   "efivarfs", "rpc_pipefs", "selinuxfs"};
  return kPseudo.count(type) > 0;
}

class LogicalDiskProvider : public ClassProvider {
 public:
  std::vector<EnumStep> Enumerate(const ProviderCall&) override {
    std::vector<EnumStep> steps;
    std::set<std::string> seen;
    for (const procfs::MountEntry& mount :
         procfs::ReadMounts().value_or(std::vector<procfs::MountEntry>{})) {
      if (PseudoFileSystem(mount.type) || !seen.insert(mount.mount_point).second) continue;
      auto space = procfs::ReadFileSystemSpace(mount.mount_point);
      if (!space || space->total_bytes == 0) continue;
      auto data = std::make_shared<InstanceData>("Win32_LogicalDisk");
      data->SetText("DeviceID", mount.mount_point, true);
      data->SetText("FileSystem", mount.type);
      data->SetText("VolumeName", mount.device);
      data->SetUint64("Size", space->total_bytes);
      data->SetUint64("FreeSpace", space->free_bytes);
      steps.push_back({std::move(data)});
    }
    return steps;
  }
};

}  // namespace

namespace internal {

void RegisterSystemProviders() {
  RegisterBuiltIn(kCimv2, "Win32_Process", std::make_shared<ProcessProvider>());
  RegisterBuiltIn(kCimv2, "Win32_OperatingSystem", std::make_shared<OperatingSystemProvider>());
  RegisterBuiltIn(kCimv2, "Win32_LogicalDisk", std::make_shared<LogicalDiskProvider>());
}

}  // namespace internal

}  // namespace qwbem
