// The inventory of the machine: operating system, host name and address, user,
// administrator membership, processors, memory, and the browser and Java keys (which this
// system does not have), and the "SYSTEM INFORMATION" section of the output pane.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvrlogin {

inline constexpr std::string_view kNoBrowserText =
    "Internet Explorer is either not installed or not installed properly";
inline constexpr std::string_view kNoJavaText = "No current version specified";
inline constexpr std::string_view kUnavailable = "Unavailable";

struct SysInfo {
  std::string hostName, hostAddress, userName;
  bool administrator = false;
  int osMajor = 0, osMinor = 0, osBuild = 0, servicePack = 0;
  std::string osDescription;
  int processors = 0, processorMhz = 0;
  std::string processorIdentifier{kUnavailable}, vendorIdentifier{kUnavailable},
      processorName{kUnavailable};
  int memoryLoad = 0;
  uint64_t totalPhysical = 0, availablePhysical = 0, totalPageFile = 0, availablePageFile = 0,
           totalVirtual = 0, availableVirtual = 0;
  int browserVersion[4] = {0, 0, 0, 0};
  std::string browserDescription{kNoBrowserText};
  std::string javaCurrentVersion{kNoJavaText};
  std::vector<std::string> javaVersions;
};

// Readers of the system's own texts, for the stages and their tests.
// Major, minor and build from a kernel release ("6.8.12-generic": 6, 8, 12).
void ReadKernelRelease(std::string_view release, SysInfo& info);
// PRETTY_NAME of an os-release text, unquoted; empty when missing.
std::string PrettyName(std::string_view osRelease);
// Identifier, vendor, name and speed of the first processor of a /proc/cpuinfo text.
void ReadCpuInfo(std::string_view cpuinfo, SysInfo& info);
// Physical memory and swap (as the page file) of a /proc/meminfo text.
void ReadMemInfo(std::string_view meminfo, SysInfo& info);

// Told when the host name cannot be resolved; the gathering goes on.
using UnresolvedHost = std::function<void(const std::string& hostName)>;

// Runs the stages in order; 0 on success, else the errno of the stage that failed.
int GatherSysInfo(SysInfo& info, const UnresolvedHost& unresolved);

// The section appended to the output pane after a gathering.
std::string DisplaySection(const SysInfo& info);

}  // namespace qvrlogin
