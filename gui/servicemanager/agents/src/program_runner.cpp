/*
 * Runs a command line as a child process and returns one number for the outcome: an error number
 * if it could not be started, kStillActive if the caller does not wait, otherwise what the wait
 * yields. RunProgram splits the line, finds the program, opens the log, spawns the child and then
 * waits through a pidfd or through a wait the caller supplies. The editor functions build on it:
 * they look up the words of the editor setting, quote them back into a command line and hand that
 * to RunProgram with a PATH of their own.
 */
#include "svcagents/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "qfn/bss1.h"
#include "qfn/command_line.h"
#include "qfn/environment.h"
#include "qfn/owner_only_file.h"
#include "qfn/safety.h"
#include "qfn/spawn.h"
#include "svcbase/child_reaper.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"

namespace svcagents {
namespace {

// A descriptor closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The regular-file test matters because a directory can pass the X_OK check too.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

int OpenPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Whole milliseconds, rounded down and never negative: 0.4 ms left already counts as 0.
int64_t MillisecondsLeft(std::chrono::steady_clock::time_point end) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : left.count();
}

}  // namespace

std::optional<int32_t> WaitOnPidfd(pid_t pid, int pidfd,
                                   std::optional<std::chrono::milliseconds> deadline) {
  int error = 0;
  // With no pidfd there is nothing to poll, so the wait goes by pid alone, with or without the
  // deadline.
  if (pidfd < 0) {
    if (deadline) return qfn::WaitForExitCodeWithin(pid, *deadline, &error);
    return qfn::WaitForExitCode(pid, &error);
  }
  // Fixed once before the loop, so interrupted or repeated polls do not stretch the deadline.
  // Without a deadline it goes unused and poll gets -1, which waits without limit.
  const auto end =
      std::chrono::steady_clock::now() + deadline.value_or(std::chrono::milliseconds(0));
  for (;;) {
    pollfd ready{pidfd, POLLIN, 0};
    int timeout = -1;
    if (deadline) {
      int64_t left = MillisecondsLeft(end);
      // Long waits go in rounds of at most a minute, which also keeps the value within poll's int:
      // 150000 ms left polls for 60000, 60000 and then 30000.
      timeout = left > 60000 ? 60000 : static_cast<int>(left);
    }
    int got = ::poll(&ready, 1, timeout);
    if (got < 0 && errno == EINTR) continue;
    // A pidfd turns readable when its process ends, so the exit code is then ready to be
    // collected.
    if (got != 0) return qfn::WaitForExitCode(pid, &error);
    // A round that times out before the end just polls again; at the end one last attempt with
    // zero time decides the result.
    if (deadline && MillisecondsLeft(end) == 0)
      return qfn::WaitForExitCodeWithin(pid, std::chrono::milliseconds(0), &error);
  }
}

int32_t BlockingWait(pid_t pid, int pidfd) { return *WaitOnPidfd(pid, pidfd, std::nullopt); }

std::string LocateProgram(const std::string& name, const std::string& workingDirectory,
                          int* error) {
  *error = 0;
  // A name with a slash is never searched for or checked here: "bin/tool" with working directory
  // "/srv/a" gives "/srv/a/bin/tool", and a missing file shows up only at the spawn.
  if (name.find('/') != std::string::npos) {
    if (name.front() == '/' || workingDirectory.empty()) return name;
    return workingDirectory + "/" + name;
  }
  // A bare name is tried in the working directory before PATH, so a program there wins over one of
  // the same name elsewhere.
  if (!workingDirectory.empty() && IsExecutableFile(workingDirectory + "/" + name))
    return workingDirectory + "/" + name;
  const char* path = BSS1_GetEnv("PATH", nullptr);
  return qfn::FindProgram(name, path ? path : "/usr/bin:/bin", error);
}

int32_t RunProgram(const ProgramRun& run) {
  // The masked form is the one for the trace and the log file; the unmasked command serves only to
  // make the argument words.
  const std::string shown = qfn::MaskSecretEntries(run.command, qfn::MaskSecret("x"));
  svcbase::MethodTrace trace("RunProgram");
  trace.Log("Command-> " + shown + "\n");
  if (!run.logFile.empty()) trace.Log("LogFile-> " + run.logFile + "\n");
  std::optional<std::vector<std::string>> words = qfn::SplitCommandLine(run.command);
  if (!words) {
    trace.SetExitText("EINVAL");
    return EINVAL;
  }
  if (words->empty()) {
    trace.SetExitText("ENOENT");
    return ENOENT;
  }
  int error = 0;
  // A program given by the caller skips the search, while argv[0] remains the first word of the
  // command.
  std::string program = run.program.empty()
                            ? LocateProgram(words->front(), run.workingDirectory, &error)
                            : run.program;
  if (program.empty()) {
    trace.SetExitText(std::to_string(error));
    return error;
  }
  Descriptor log(run.logFile.empty() ? -1
                                     : qfn::OpenOwnerOnlyDescriptor(run.logFile.c_str(),
                                                                    O_WRONLY | O_CREAT | O_APPEND));
  if (!run.logFile.empty() && log.get() < 0) {
    // Taken before the trace calls, which could overwrite errno.
    error = errno;
    trace.Log("the log file cannot be opened: " + std::to_string(error) + "\n");
    trace.SetExitText(std::to_string(error));
    return error;
  }
  if (log.get() >= 0) {
    std::string line = shown + "\n";
    // A failed write of this heading does not stop the run. O_APPEND puts the child's output after
    // it, as both of its streams use this descriptor.
    ssize_t ignored = ::write(log.get(), line.data(), line.size());
    (void)ignored;
  }
  qfn::SpawnRequest request;
  request.program = program;
  request.argv = *words;
  request.stdoutFd = log.get();
  request.stderrFd = log.get();
  request.workingDirectory = run.workingDirectory;
  request.ownSession = run.ownSession;
  request.environment = run.environment;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) {
    trace.SetExitText(std::to_string(child.error));
    return child.error;
  }
  if (!run.wait) {
    // The pid is handed to the reaper because an ended child that is never waited for stays a
    // zombie. Neither waitFor nor deadline plays a part on this path.
    svcbase::ReapWhenEnded(child.pid);
    trace.SetExitText(std::to_string(kStillActive));
    return kStillActive;
  }
  // The number may be -1 if the pidfd cannot be opened; WaitOnPidfd copes with that, and a waitFor
  // callback has to as well.
  Descriptor pidfd(OpenPidfd(child.pid));
  int32_t code;
  if (run.waitFor) {
    code = run.waitFor(child.pid, pidfd.get());
  } else {
    // A wait that ends without an exit code becomes -1.
    code = WaitOnPidfd(child.pid, pidfd.get(), run.deadline).value_or(-1);
  }
  trace.SetExitText(std::to_string(code));
  return code;
}

// An empty program in the result means failure. Words are quoted again so that RunProgram splits
// the command into the same words.
EditorCommand ResolveTextEditor(const std::string& commandLine, std::string_view directories) {
  EditorCommand editor;
  std::optional<std::vector<std::string>> words = qfn::SplitCommandLine(commandLine);
  if (!words || words->empty()) return editor;
  int error = 0;
  auto resolve = [&](std::string* word) {
    if (word->find('/') != std::string::npos) return true;
    std::string found = qfn::FindProgram(*word, directories, &error);
    if (found.empty()) return false;
    *word = found;
    return true;
  };
  // The word after "-e" is a program too: in "term -e edit" both "term" and "edit" are looked up.
  // A trailing "-e" has no word after it and is left alone.
  for (size_t i = 1; i + 1 < words->size(); ++i)
    if ((*words)[i] == "-e" && !resolve(&(*words)[i + 1])) return editor;
  if (!resolve(&words->front())) return editor;
  editor.program = words->front();
  for (const std::string& word : *words)
    editor.command += (editor.command.empty() ? "" : " ") + qfn::ShellQuote(word);
  return editor;
}

int32_t EditFileWithNotepad(const std::string& path, bool wait, const ChildWait& waitFor) {
  // Looked up once, at the first call, and kept; any other setting is resolved anew each time.
  static const EditorCommand byDefault = ResolveTextEditor(kTextEditor.dflt);
  const std::string setting = qfn::ReadSetting(kTextEditor);
  const EditorCommand editor = setting == kTextEditor.dflt ? byDefault : ResolveTextEditor(setting);
  if (editor.program.empty()) {
    svcbase::LogWrite("EditFileWithNotepad: the editor of \"" + setting +
                      "\" is not in /usr/bin or /bin\n");
    return ENOENT;
  }
  ProgramRun run;
  run.program = editor.program;
  run.command = editor.command + " " + qfn::ShellQuote(path);
  std::vector<std::string> environment = qfn::MergedEnvironment(run.command);
  // Old PATH entries go first, so that the one added below is the only one.
  std::erase_if(environment, [](const std::string& entry) { return entry.rfind("PATH=", 0) == 0; });
  environment.push_back("PATH=" + std::string(kSystemProgramDirectories));
  run.environment = std::move(environment);
  run.wait = wait;
  run.waitFor = waitFor;
  return RunProgram(run);
}

}  // namespace svcagents
