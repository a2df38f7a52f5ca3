// The Java switch tool that an agent with Java sections runs over its switch file: found in
// the service manager's own directory, else along PATH, never in the current directory or
// the component's, where a planted program would run.
#pragma once

#include <cstdint>
#include <string>

namespace svcagents {

inline constexpr char kSwitchTool[] = "qvrswjava";

// The tool's file: an executable regular file in programDirectory, else in the first PATH
// entry holding one (empty, "." and relative entries skipped). Empty with error set
// (ENOENT, EACCES) when there is none.
std::string LocateSwitchTool(const std::string& programDirectory, int* error);

// Runs the tool found beside the running program or along PATH on the switch file, from
// the argument vector "qvrswjava", "-f", the file, in directory and in a session of its
// own, and waits for it: its exit code, or the system error number (ENOENT without a tool).
int32_t RunSwitchTool(const std::string& switchFile, const std::string& directory);

}  // namespace svcagents
