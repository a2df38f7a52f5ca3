// Starting a program as a child process from its argument vector, and reaping it.
//
// There is no command interpreter: the program file is executed with the words given.
// The caller chooses each of the child's standard descriptors (or /dev/null), its whole
// environment, its working directory and, when the host runs as root, the user, group and
// supplementary groups it runs as. The child holds no other descriptor of the host, starts
// with an empty signal mask and SIGPIPE at its default, and by default leads a process
// group of its own, so that everything it starts can be signalled as one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qfn {

// Who the child runs as; the groups replace the host's supplementary groups.
struct SpawnUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

struct SpawnRequest {
  std::string program;            // the file executed: a path, never searched here
  std::vector<std::string> argv;  // argv[0] included; empty: the program alone
  int stdinFd = -1;               // each -1: /dev/null; the same descriptor may serve
  int stdoutFd = -1;              // more than one of them
  int stderrFd = -1;
  // "NAME=value" texts; none: the host's merged environment (qfn/environment.h).
  std::optional<std::vector<std::string>> environment;
  std::string workingDirectory;  // empty: the host's own
  bool ownProcessGroup = true;
  bool ownSession = false;        // a session of its own, without a controlling terminal
  std::optional<SpawnUser> user;  // none: the host's own identity
};

struct SpawnedProcess {
  pid_t pid = -1;  // the child, when error is 0
  int error = 0;   // the system's error number when the child could not be started
};

SpawnedProcess SpawnProcess(const SpawnRequest& request);

// The file a program name stands for, as the shell finds it: a name with a "/" as it is,
// else the first executable regular file of that name in the ":"-separated search path
// (an empty entry is the working directory). error is EACCES when only files without
// execute permission were found, else ENOENT; "" then.
std::string FindProgram(const std::string& name, std::string_view searchPath, int* error);

// Waits for the child to end and reaps it. Its exit status, 128 plus the signal number when
// a signal ended it, or -1 when the wait failed (error then holds the system's error number).
int32_t WaitForExitCode(pid_t pid, int* error);

// The same without blocking: nothing while the child still runs (error 0), else as above.
std::optional<int32_t> PollExitCode(pid_t pid, int* error);

// Waits for the child at most timeout. When it is still running then, its whole process
// group is ended (SIGTERM, SIGKILL after grace) and the child reaped: nothing comes back,
// error 0. Otherwise as WaitForExitCode.
std::optional<int32_t> WaitForExitCodeWithin(
    pid_t pid, std::chrono::milliseconds timeout, int* error,
    std::chrono::milliseconds grace = std::chrono::seconds(3));

}  // namespace qfn
