// Starting a command line as a child process without a command interpreter, and reaping it.
//
// The line is split into words as a POSIX shell quotes them ('...', "..." and \), with no
// expansion, redirection or pipes. The first word is looked up in the PATH of the child's
// environment when it holds no "/"; scripts that start with "#!" run directly. The child
// reads its standard input from /dev/null (or a descriptor given), writes standard output
// and standard error to one descriptor, holds no other descriptor of the host and runs in a
// process group of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace gnxhost {

struct SpawnedChild {
  pid_t pid = -1;  // the child, when error is 0
  int error = 0;   // the system's error number when the child could not be started
};

// environment_block: "NAME=value" texts, each NUL-terminated, closed by one more NUL; null
// gives the child the merged environment of the host (values set at run time included).
// output_fd: the child's standard output and standard error. working_directory: where the
// child starts (null: the host's own). input_fd: the child's standard input (-1: /dev/null).
SpawnedChild SpawnCommandLine(const char* command_line, const char* environment_block,
                              int output_fd, const char* working_directory = nullptr,
                              int input_fd = -1);

// Waits for the child to end and reaps it. Its exit status, 128 plus the signal number when
// a signal ended it, or -1 when the wait failed (error then holds the system's error number).
int32_t WaitForExitCode(pid_t pid, int* error);
// The same without blocking: nothing while the child still runs.
std::optional<int32_t> PollExitCode(pid_t pid, int* error);

// The system's text for an error number.
std::string SystemErrorText(int error);

}  // namespace gnxhost
