// The programs a descriptor and the configuration run start: a command line split into its
// argument vector (no command interpreter) and started with qfn::SpawnProcess, its standard
// output and error appended to a log file, waited for on its process descriptor.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qfn/settings.h"

namespace svcagents {

// The exit code of a program not waited for, or still running.
inline constexpr int32_t kStillActive = 259;

// The system text editor: a command line, the file appended as one argument.
inline constexpr qfn::TextSetting kTextEditor{
    "SVCPANEL_TEXT_EDITOR", "x-terminal-emulator -e sensible-editor",
    "the text editor's command line; the file is appended as one argument; a program named "
    "without a directory is one of /usr/bin or /bin"};

// Where an editor's programs named without a directory are looked for: the system's own
// program directories, never the working directory or PATH.
inline constexpr std::string_view kSystemProgramDirectories = "/usr/bin:/bin";

// An editor's command line with its program by absolute path.
struct EditorCommand {
  std::string program;  // empty: not found in the directories
  std::string command;
};
// The command line's first word, and the program a terminal emulator is told to run (the
// word after "-e"), when named without a directory, are found in directories (":"-separated)
// only.
EditorCommand ResolveTextEditor(const std::string& commandLine,
                                std::string_view directories = kSystemProgramDirectories);

// Waits for the child to end and reaps it: its exit code (qfn::WaitForExitCode's). The
// window's wait serves its events meanwhile; BlockingWait serves nothing.
using ChildWait = std::function<int32_t(pid_t pid, int pidfd)>;

// Blocks on the process descriptor until the child ends, at most deadline when one is
// given: then its process group is ended and nothing comes back.
std::optional<int32_t> WaitOnPidfd(pid_t pid, int pidfd,
                                   std::optional<std::chrono::milliseconds> deadline);
// WaitOnPidfd without a deadline.
int32_t BlockingWait(pid_t pid, int pidfd);

struct ProgramRun {
  std::string command;           // a command line as qfn::SplitCommandLine reads it
  std::string program;           // empty: the file the command's first word names
  std::string workingDirectory;  // empty: the host's own; relative programs are found there
  std::string logFile;           // empty: none (standard output and error to /dev/null)
  bool wait = true;
  bool ownSession = false;  // a session of its own, without a controlling terminal
  // "NAME=value" texts; none: the host's merged environment.
  std::optional<std::vector<std::string>> environment;
  // The waits of programs the user runs and ends have none by design.
  std::optional<std::chrono::milliseconds> deadline;
  ChildWait waitFor;  // empty: WaitOnPidfd with the deadline
};

// Starts the program: the exit code when waiting (128 plus the signal for one ended by a
// signal, -1 when a deadline ended it), kStillActive when not, the system error number when
// it cannot be started (EINVAL for a command line that does not split, ENOENT for an empty
// one). The command (secret "NAME=value" entries masked) is logged and, when a log file is
// given, written to it before the program's output; the log file is appended to owner-only.
int32_t RunProgram(const ProgramRun& run);

// The program file a command's first word names: a word with "/" relative to the working
// directory; a bare name from the working directory when an executable file there has it,
// else from PATH. Empty with error set when there is none.
std::string LocateProgram(const std::string& name, const std::string& workingDirectory, int* error);

// Opens the file in the system text editor (kTextEditor through ResolveTextEditor; its
// default resolved once), detached, and with wait waits for it (no deadline: the user closes
// it). The editor's environment is the host's with PATH set to kSystemProgramDirectories, so
// that the programs it starts by name in turn (the default's "editor") are the system's too.
// Results as RunProgram's; ENOENT when the editor's program is not found.
int32_t EditFileWithNotepad(const std::string& path, bool wait, const ChildWait& waitFor = {});

}  // namespace svcagents
