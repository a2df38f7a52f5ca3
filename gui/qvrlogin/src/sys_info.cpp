#include "qvrlogin/sys_info.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "qfn/regular_file.h"
#include "qvrlogin/token.h"

namespace qvrlogin {

namespace {

// The user address space of x86_64 when no limit is set.
constexpr uint64_t kUserAddressSpace = uint64_t{1} << 47;

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// 0 with the file's text, or the errno of the open or read.
int ReadSystemFile(const std::string& path, std::string& text) {
  qfn::RegularStream stream(qfn::OpenRegularStream(path));
  if (!stream) return errno;
  char block[4096];
  text.clear();
  for (size_t got; (got = fread(block, 1, sizeof block, stream.get())) > 0;)
    text.append(block, got);
  return ferror(stream.get()) ? EIO : 0;
}

// "key : value" lines of the first block of a /proc text (up to its first empty line).
std::vector<std::pair<std::string, std::string>> FirstBlock(std::string_view text, char separator) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    if (Trimmed(line).empty()) {
      if (!fields.empty()) break;
      continue;
    }
    const auto at = line.find(separator);
    if (at == std::string::npos) continue;
    fields.emplace_back(Trimmed(line.substr(0, at)), Trimmed(line.substr(at + 1)));
  }
  return fields;
}

std::string FieldOr(const std::vector<std::pair<std::string, std::string>>& fields,
                    std::string_view key, std::string_view fallback) {
  for (const auto& [name, value] : fields) {
    if (name == key) return value.empty() ? std::string(fallback) : value;
  }
  return std::string(fallback);
}

bool IsDottedAddress(const std::string& name) {
  in_addr address{};
  return inet_pton(AF_INET, name.c_str(), &address) == 1;
}

int MegaBytes(uint64_t bytes) { return static_cast<int32_t>(static_cast<uint32_t>(bytes >> 20)); }

std::string Printed(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

int GatherOperatingSystem(SysInfo& info) {
  utsname names{};
  if (uname(&names) != 0) return errno;
  ReadKernelRelease(names.release, info);
  std::string osRelease;
  if (const int error = ReadSystemFile("/etc/os-release", osRelease); error != 0) return error;
  info.osDescription = PrettyName(osRelease) + " " + names.release;
  return 0;
}

int GatherHost(SysInfo& info, const UnresolvedHost& unresolved) {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return errno;
  info.hostName = name;
  info.hostAddress.clear();
  if (IsDottedAddress(info.hostName)) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
    if (unresolved) unresolved(info.hostName);
    return 0;
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  info.hostAddress = text;
  return 0;
}

int GatherUser(SysInfo& info) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0 || !found) return error != 0 ? error : ENOENT;
  info.userName = std::string(found->pw_name).substr(0, 100);
  std::vector<gid_t> groups(1, getegid());
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> more(count);
    more.resize(std::max(getgroups(count, more.data()), 0));
    groups.insert(groups.end(), more.begin(), more.end());
  }
  info.administrator = IsAdministrator(geteuid(), groups);
  return 0;
}

int GatherProcessors(SysInfo& info) {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  if (count < 0) return errno;
  info.processors = static_cast<int>(count);
  std::string cpuinfo;
  if (const int error = ReadSystemFile("/proc/cpuinfo", cpuinfo); error != 0) return error;
  ReadCpuInfo(cpuinfo, info);
  return 0;
}

int GatherMemory(SysInfo& info) {
  std::string meminfo, status;
  if (const int error = ReadSystemFile("/proc/meminfo", meminfo); error != 0) return error;
  ReadMemInfo(meminfo, info);
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return errno;
  info.totalVirtual = limit.rlim_cur == RLIM_INFINITY ? kUserAddressSpace : limit.rlim_cur;
  if (const int error = ReadSystemFile("/proc/self/status", status); error != 0) return error;
  const uint64_t used =
      std::strtoull(FieldOr(FirstBlock(status, ':'), "VmSize", "0").c_str(), nullptr, 10) * 1024;
  info.availableVirtual = used < info.totalVirtual ? info.totalVirtual - used : 0;
  return 0;
}

}  // namespace

void ReadKernelRelease(std::string_view release, SysInfo& info) {
  int numbers[3] = {0, 0, 0};
  std::sscanf(std::string(release).c_str(), "%d.%d.%d", &numbers[0], &numbers[1], &numbers[2]);
  info.osMajor = numbers[0];
  info.osMinor = numbers[1];
  info.osBuild = numbers[2];
  info.servicePack = 0;
}

std::string PrettyName(std::string_view osRelease) {
  std::string value = FieldOr(FirstBlock(osRelease, '='), "PRETTY_NAME", "");
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

void ReadCpuInfo(std::string_view cpuinfo, SysInfo& info) {
  const auto fields = FirstBlock(cpuinfo, ':');
  const std::string family = FieldOr(fields, "cpu family", ""),
                    model = FieldOr(fields, "model", ""),
                    stepping = FieldOr(fields, "stepping", "");
  info.processorIdentifier = family.empty() && model.empty() && stepping.empty()
                                 ? std::string(kUnavailable)
                                 : "Family " + family + " Model " + model + " Stepping " + stepping;
  info.vendorIdentifier = FieldOr(fields, "vendor_id", kUnavailable);
  info.processorName = FieldOr(fields, "model name", kUnavailable);
  const std::string mhz = FieldOr(fields, "cpu MHz", "");
  info.processorMhz =
      mhz.empty() ? 0 : static_cast<int>(std::lround(std::strtod(mhz.c_str(), nullptr)));
}

void ReadMemInfo(std::string_view meminfo, SysInfo& info) {
  const auto fields = FirstBlock(meminfo, ':');
  auto bytes = [&](std::string_view key) {
    return std::strtoull(FieldOr(fields, key, "0").c_str(), nullptr, 10) * 1024;
  };
  info.totalPhysical = bytes("MemTotal");
  info.availablePhysical = bytes("MemAvailable");
  info.totalPageFile = bytes("SwapTotal");
  info.availablePageFile = bytes("SwapFree");
  info.memoryLoad = info.totalPhysical == 0
                        ? 0
                        : static_cast<int>(100 - info.availablePhysical * 100 / info.totalPhysical);
}

int GatherSysInfo(SysInfo& info, const UnresolvedHost& unresolved) {
  info = SysInfo{};
  if (const int error = GatherOperatingSystem(info)) return error;
  if (const int error = GatherHost(info, unresolved)) return error;
  if (const int error = GatherUser(info)) return error;
  if (const int error = GatherProcessors(info)) return error;
  if (const int error = GatherMemory(info)) return error;
  // The browser and Java keys do not exist here: their texts and numbers stay as made.
  return 0;
}

std::string DisplaySection(const SysInfo& info) {
  const int* ie = info.browserVersion;
  return "\r\nSYSTEM INFORMATION:\r\n" +
         Printed("\r\nLocal host name = %s", info.hostName.c_str()) +
         Printed("\r\nLocal Host IP Address: %s\r\n", info.hostAddress.c_str()) +
         Printed("\r\nLogged in user name: %s\r\n", info.userName.c_str()) +
         (info.administrator ? "\r\nHas Admin Privileges? YES\r\n"
                             : "\r\nHas Admin Privileges? NO\r\n") +
         Printed("\r\n%s build=%d\r\n", info.osDescription.c_str(), info.osBuild) +
         Printed("\r\n%s", info.browserDescription.c_str()) +
         Printed("\r\nIE version: %d.%d.%d.%d\r\n", ie[0], ie[1], ie[2], ie[3]) +
         Printed("\r\nCPUs: %d\r\n", info.processors) +
         Printed("\r\nTotal Physical memory = %dM", MegaBytes(info.totalPhysical)) +
         Printed("\r\nAvailable Physical memory = %dM\r\n", MegaBytes(info.availablePhysical)) +
         Printed("\r\nTotal Virtual memory = %dM", MegaBytes(info.totalVirtual)) +
         Printed("\r\nAvailable Virtual memory = %dM\r\n", MegaBytes(info.availableVirtual)) +
         Printed("\r\nTotal page memory = %dM", MegaBytes(info.totalPageFile)) +
         Printed("\r\nAvailable page memory = %dM\r\n", MegaBytes(info.availablePageFile)) +
         Printed("\r\nCurrent JAVA version = %s", info.javaCurrentVersion.c_str());
}

}  // namespace qvrlogin
