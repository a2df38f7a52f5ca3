// Process information items from the running Linux system.
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "internal.h"
#include "qfn/bss1.h"
#include "qfn/path.h"

using namespace qfn::detail;

namespace {

// When the library was loaded: close enough to the process start for the start items.
const time_t process_start = time(nullptr);

std::string HostName() {
  char name[256] = {};
  // The buffer is zeroed and its last byte is never offered, so even a name cut short ends in a
  // terminator.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string Limit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return {};
  // The soft limit is the one reported; RLIM_INFINITY is turned into a word because its number
  // would read as a real limit.
  if (limit.rlim_cur == RLIM_INFINITY) return "unlimited";
  return std::to_string(limit.rlim_cur);
}

// The kernel separates the arguments with null bytes; "prog a b" comes back as "a b".
std::string CommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text, part;
  bool first = true;
  while (std::getline(in, part, '\0')) {
    if (first) {  // the program itself is not an argument
      first = false;
      continue;
    }
    if (!text.empty()) text += ' ';
    text += part;
    // Checked after the append, so the argument that crosses 4096 is kept whole and the ones after
    // it are dropped.
    if (text.size() > 4096) break;
  }
  return text;
}

std::string Executable() {
  char path[4096] = {};
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Both branches break down the same stored process_start, so the date and time items describe one
// moment however late they are asked for.
std::string FormatTime(const char* format, bool utc) {
  tm parts{};
  if (utc)
    gmtime_r(&process_start, &parts);
  else
    localtime_r(&process_start, &parts);
  char text[64] = {};
  strftime(text, sizeof text, format, &parts);
  return text;
}

std::string Item(int item) {
  utsname system{};
  switch (item) {
    case BSS1_INFO_SYSID:
      return HostName();
    case BSS1_INFO_OSTYPE:
      return uname(&system) == 0 ? system.sysname : "";
    case BSS1_INFO_OSVERS:
      return uname(&system) == 0 ? system.release : "";
    case BSS1_INFO_PID:
      return std::to_string(getpid());
    case BSS1_INFO_PROGRAM:
    case BSS1_INFO_MOVANTAPROCESS:
      return ProgramName();
    case BSS1_INFO_USER: {
      passwd entry{}, *found = nullptr;
      char buffer[1024];
      // A user without a passwd entry, or a lookup that fails, falls back to the numeric effective
      // user id.
      if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
      return std::to_string(geteuid());
    }
    case BSS1_INFO_TASK:
      return std::to_string(BSS1_ThreadID());
    case BSS1_INFO_SYSTYPE:
      return uname(&system) == 0 ? system.machine : "";
    case BSS1_INFO_ARGUMENTS:
      return CommandLine();
    case BSS1_INFO_STARTDATE:
      return FormatTime("%Y-%m-%d", false);
    case BSS1_INFO_STARTTIME:
      return FormatTime("%H:%M:%S", false);
    case BSS1_INFO_UTCSTART:
      return FormatTime("%Y-%m-%dT%H:%M:%SZ", true);
    case BSS1_INFO_CPUS:
      return std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
    case BSS1_INFO_PAGESIZE:
      return std::to_string(sysconf(_SC_PAGESIZE));
    case BSS1_INFO_PHYSMEM:
      // Widened before multiplying so that the product is not limited by the width of long:
      // 4,000,000 pages of 4096 bytes are 16,384,000,000, beyond 32 bits.
      return std::to_string(static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) *
                            static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)));
    case BSS1_INFO_RLIMAS:
      return Limit(RLIMIT_AS);
    case BSS1_INFO_RLIMCORE:
      return Limit(RLIMIT_CORE);
    case BSS1_INFO_RLIMCPU:
      return Limit(RLIMIT_CPU);
    case BSS1_INFO_RLIMDATA:
      return Limit(RLIMIT_DATA);
    case BSS1_INFO_RLIMFSIZE:
      return Limit(RLIMIT_FSIZE);
    case BSS1_INFO_RLIMNOFILE:
      return Limit(RLIMIT_NOFILE);
    case BSS1_INFO_RLIMSTACK:
      return Limit(RLIMIT_STACK);
    case BSS1_INFO_SVCPT:
      // A value from the environment wins; otherwise program "agent" on host "alpha" gives
      // "agent_alpha".
      if (const char* given = BSS1_GetEnv("QFN_SERVICEPOINT", nullptr)) return given;
      return ProgramName() + "_" + HostName();
    case BSS1_INFO_EXEC:
      return Executable();
    case BSS1_INFO_MOVANTAHOME:
      return qfn::HomeDirectory();
    default:  // job, environment, virtual memory, paging space: none here
      // An unknown item is no error: BSS1_Info then stores an empty string and returns 0.
      return {};
  }
}

}  // namespace

// Returns the bytes stored without the terminator, not the length of the full text: a 10-character
// item in a buffer of 8 stores 7 and returns 7. A null or zero-sized buffer is left untouched.
extern "C" int BSS1_Info(int item, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  std::string text = Item(item);
  size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}
