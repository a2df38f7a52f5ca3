// The switch tool's lookup: the program's own directory, then the absolute PATH entries.
#include "svcagents/switch_tool.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "qfn/bss1.h"
#include "qfn/safety.h"
#include "qfn/spawn.h"
#include "svcagents/process_prompts.h"
#include "svcbase/method_trace.h"
#include "svcbase/module_name.h"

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

int32_t RunSwitchTool(const std::string& switchFile, const std::string& directory) {
  svcbase::MethodTrace trace("RunSwitchTool", switchFile);
  const std::string own = svcbase::FindLoadedModule("");
  int error = 0;
  const std::string program = LocateSwitchTool(own.substr(0, own.find_last_of('/')), &error);
  if (program.empty()) {
    trace.Log(std::string(kSwitchTool) + " not found: " + std::strerror(error) + "\n");
    return error;
  }
  int32_t code =
      ProcessPrompts::RunExe(std::string(kSwitchTool) + " -f " + qfn::ShellQuote(switchFile), true,
                             1, kDetachedProcess, std::string(), directory, program);
  trace.SetExitText(std::to_string(code));
  return code;
}

}  // namespace svcagents
