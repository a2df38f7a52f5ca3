#include "gnxhost_commands/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "qfn/command_line.h"
#include "qfn/environment.h"
#include "qfn/system_error.h"

namespace gnxhost {
namespace {

constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

std::vector<std::string> EnvironmentOf(const char* block, const char* command_line) {
  if (block == nullptr) return qfn::MergedEnvironment(command_line != nullptr ? command_line : "");
  std::vector<std::string> entries;
  for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) entries.emplace_back(entry);
  return entries;
}

std::string_view SearchPathOf(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment)
    if (entry.starts_with("PATH=")) return std::string_view(entry).substr(5);
  return kDefaultSearchPath;
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file a program name stands for, as the shell finds it: the first executable regular
// file of that name in the search path (an empty entry is the working directory). error is
// EACCES when only files without execute permission were found, else ENOENT.
std::string FindProgram(const std::string& name, std::string_view search_path, int* error) {
  if (name.find('/') != std::string::npos) return name;
  *error = ENOENT;
  if (name.empty()) return "";
  size_t start = 0;
  for (;;) {
    size_t end = search_path.find(':', start);
    std::string_view directory = search_path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string candidate = directory.empty() ? name : std::string(directory) + "/" + name;
    if (IsRegularFile(candidate)) {
      if (access(candidate.c_str(), X_OK) == 0) {
        *error = 0;
        return candidate;
      }
      *error = EACCES;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return "";
}

// posix_spawn's file actions and attributes, released with the object.
class SpawnSettings {
 public:
  SpawnSettings(int output_fd, const char* working_directory) {
    posix_spawn_file_actions_init(&actions_);
    // The output first: should the pipe be descriptor 0, opening /dev/null there comes
    // after the copies are made.
    posix_spawn_file_actions_adddup2(&actions_, output_fd, 1);
    posix_spawn_file_actions_adddup2(&actions_, output_fd, 2);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);  // the child holds 0 to 2 only
    if (working_directory != nullptr)
      posix_spawn_file_actions_addchdir_np(&actions_, working_directory);
    posix_spawnattr_init(&attributes_);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // the host may ignore it; its children must not
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

SpawnedChild SpawnCommandLine(const char* command_line, const char* environment_block,
                              int output_fd, const char* working_directory) {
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
  std::vector<std::string> environment = EnvironmentOf(environment_block, command_line);
  std::string program = FindProgram(words->front(), SearchPathOf(environment), &child.error);
  if (child.error != 0) return child;

  std::vector<char*> argv = PointersTo(*words);
  std::vector<char*> envp = PointersTo(environment);
  SpawnSettings settings(output_fd, working_directory);
  child.error = posix_spawn(&child.pid, program.c_str(), settings.actions(), settings.attributes(),
                            argv.data(), envp.data());
  if (child.error != 0) child.pid = -1;
  return child;
}

int32_t WaitForExitCode(pid_t pid, int* error) {
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  *error = 0;
  if (waited != pid) {
    *error = waited < 0 ? errno : ECHILD;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  *error = EINVAL;
  return -1;
}

std::string SystemErrorText(int error) { return qfn::SystemErrorText(error); }

}  // namespace gnxhost
