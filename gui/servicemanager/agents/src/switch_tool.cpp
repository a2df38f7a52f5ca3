// The switch tool's lookup: the program's own directory, then the absolute PATH entries.
#include "svcagents/switch_tool.h"

#include <cerrno>
#include <string_view>

#include "qfn/bss1.h"
#include "qfn/spawn.h"

namespace svcagents {

std::string LocateSwitchTool(const std::string& programDirectory, int* error) {
  std::string search;
  auto add = [&search](std::string_view directory) {
    // Only absolute directories: "", "." and other relative entries name the current one.
    if (directory.empty() || directory.front() != '/') return;
    if (!search.empty()) search += ':';
    search += directory;
  };
  add(programDirectory);
  const char* path = BSS1_GetEnv("PATH", nullptr);
  std::string_view entries = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = entries.find(':', start);
    add(entries.substr(start,
                       end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  *error = ENOENT;
  if (search.empty()) return std::string();
  return qfn::FindProgram(kSwitchTool, search, error);
}

}  // namespace svcagents
