#include "gnxhost_commands/child_process.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "qfn/command_line.h"
#include "qfn/environment.h"
#include "qfn/spawn.h"
#include "qfn/system_error.h"

namespace gnxhost {
namespace {

constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

std::vector<std::string> EnvironmentOf(const char* block, const char* command_line) {
  if (block == nullptr) return qfn::MergedEnvironment(command_line != nullptr ? command_line : "");
  std::vector<std::string> entries;
  for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1)
    entries.emplace_back(entry);
  return entries;
}

std::string_view SearchPathOf(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment)
    if (entry.starts_with("PATH=")) return std::string_view(entry).substr(5);
  return kDefaultSearchPath;
}

}  // namespace

SpawnedChild SpawnCommandLine(const char* command_line, const char* environment_block,
                              int output_fd, const char* working_directory, int input_fd) {
  SpawnedChild child;
  auto words = qfn::SplitCommandLine(command_line != nullptr ? command_line : "");
  if (!words) {
    child.error = EINVAL;  // an open quote or a trailing backslash
    return child;
  }
  if (words->empty()) {
    child.error = ENOENT;  // no program named
    return child;
  }
  qfn::SpawnRequest request;
  request.environment = EnvironmentOf(environment_block, command_line);
  request.program =
      qfn::FindProgram(words->front(), SearchPathOf(*request.environment), &child.error);
  if (child.error != 0) return child;
  request.argv = std::move(*words);
  request.stdinFd = input_fd;
  request.stdoutFd = output_fd;
  request.stderrFd = output_fd;
  if (working_directory != nullptr) request.workingDirectory = working_directory;
  qfn::SpawnedProcess started = qfn::SpawnProcess(request);
  child.pid = started.pid;
  child.error = started.error;
  return child;
}

int32_t WaitForExitCode(pid_t pid, int* error) { return qfn::WaitForExitCode(pid, error); }

std::optional<int32_t> PollExitCode(pid_t pid, int* error) { return qfn::PollExitCode(pid, error); }

std::string SystemErrorText(int error) { return qfn::SystemErrorText(error); }

}  // namespace gnxhost
