// The suite's tool programs beside the service manager's own: found by their absolute path
// in the program's directory, never along the search path, and run detached and waited for.
#pragma once

#include <string>

namespace svcshellview {

// The file's absolute path in the program's directory; empty when that directory is not
// an absolute one.
std::string ProgramFile(const std::string& programDirectory, const std::string& name);
bool IsRegularFile(const std::string& path);
bool IsExecutableFile(const std::string& path);
// Runs the tool by its absolute path, in a session of its own, and waits for its end; its
// exit code is not used.
void RunTool(const std::string& programDirectory, const std::string& path);

}  // namespace svcshellview
