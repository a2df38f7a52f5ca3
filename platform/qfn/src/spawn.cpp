// The one way the suite starts a child process (see spawn.h).
#include "qfn/spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "qfn/environment.h"

namespace qfn {
namespace {

// Starts child processes, finds programs on a search path and waits for children, with or without
// a time limit. SpawnProcess copies the standard descriptors and builds the argument and
// environment arrays, then uses posix_spawn or, when a user is given, fork, an identity change and
// execve. Both ways give the child the same signal state, descriptors and working directory. The
// waiting functions share ExitCodeOf, which reaps the child, so its exit code can be had only
// once.
bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A descriptor closed with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// The child's three standard descriptors as copies above 2, so that placing one of them at
// 0, 1 or 2 never overwrites another still to be placed. A -1 stays -1 (/dev/null).
class StandardCopies {
 public:
  explicit StandardCopies(const SpawnRequest& request) {
    const std::array<int, 3> given = {request.stdinFd, request.stdoutFd, request.stderrFd};
    for (size_t i = 0; i < given.size(); ++i) {
      if (given[i] < 0) continue;
      // A copy from 3 up never equals its target: dup2 onto the same number would leave
      // close-on-exec set, and the child would lose the descriptor.
      int copy = fcntl(given[i], F_DUPFD_CLOEXEC, 3);
      if (copy < 0) {
        error_ = errno;
        return;
      }
      copies_[i].reset(copy);
    }
  }
  int error() const { return error_; }
  int at(size_t i) const { return copies_[i].get(); }

 private:
  std::array<OwnedFd, 3> copies_;
  int error_ = 0;
};

// posix_spawn's file actions and attributes, released with the object.
class SpawnSettings {
 public:
  // File actions run in the order they are added: the copies must be placed at 0 to 2 before
  // everything from 3 up, the copies included, is closed.
  SpawnSettings(const StandardCopies& copies, const SpawnRequest& request) {
    posix_spawn_file_actions_init(&actions_);
    for (int target = 0; target < 3; ++target) {
      int from = copies.at(static_cast<size_t>(target));
      if (from >= 0)
        posix_spawn_file_actions_adddup2(&actions_, from, target);
      else
        posix_spawn_file_actions_addopen(&actions_, target, "/dev/null",
                                         target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);  // the child holds 0 to 2 only
    if (!request.workingDirectory.empty())
      posix_spawn_file_actions_addchdir_np(&actions_, request.workingDirectory.c_str());
    posix_spawnattr_init(&attributes_);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // the host may ignore it; its children must not
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.ownSession) {
      // A session's leader also leads a new process group, so ownProcessGroup needs no step of its
      // own here; setpgid on a session leader would fail.
      flags |= POSIX_SPAWN_SETSID;
    } else if (request.ownProcessGroup) {
      // 0 means a group whose id is the child's own pid, which lets WaitForExitCodeWithin signal
      // the group as -pid.
      posix_spawnattr_setpgroup(&attributes_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes_, flags);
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

// errno is read before write can change it. _exit skips the exit handlers and stdio buffers copied
// from the parent, which would otherwise run or be flushed twice.
[[noreturn]] void FailChild(int reportFd) {
  int error = errno;
  ssize_t ignored = ::write(reportFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// The child side of a start as another user: only async-signal-safe calls from here to
// the exec. A failure writes its error number to reportFd and ends the child.
[[noreturn]] void BecomeChild(const SpawnRequest& request, const StandardCopies& copies,
                              int reportFd, const char* program, char* const* argv,
                              char* const* envp) {
  auto fail = [reportFd]() { FailChild(reportFd); };
  sigset_t none;
  sigemptyset(&none);
  struct sigaction defaults = {};
  defaults.sa_handler = SIG_DFL;
  // An exec resets caught signals but keeps ignored ones ignored and keeps the mask, so both are
  // put back by hand.
  sigaction(SIGPIPE, &defaults, nullptr);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  if (request.ownSession) {
    if (setsid() < 0) fail();
  } else if (request.ownProcessGroup && setpgid(0, 0) != 0) {
    fail();
  }
  for (int target = 0; target < 3; ++target) {
    int from = copies.at(static_cast<size_t>(target));
    if (from < 0) {
      from = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
      if (from < 0) fail();
    }
    if (dup2(from, target) < 0) fail();
  }
  // Everything above 2 (the report pipe among them) goes with the exec.
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail();
  const SpawnUser& user = *request.user;
  // The order matters: setting the groups and the gid takes the privilege that setuid gives up, so
  // the uid comes last.
  if (setgroups(user.groups.size(), user.groups.data()) != 0) fail();
  if (setgid(user.gid) != 0) fail();
  if (setuid(user.uid) != 0) fail();
  // Entered after the identity change, so the directory is checked against the new user's
  // permissions. A relative program path is then resolved from here.
  if (!request.workingDirectory.empty() && chdir(request.workingDirectory.c_str()) != 0) fail();
  execve(program, argv, envp);
  FailChild(reportFd);
}

// fork, the identity change and execve, with the exec's failure reported back through a
// pipe closed by the exec.
SpawnedProcess SpawnAsUser(const SpawnRequest& request, const StandardCopies& copies,
                           char* const* argv, char* const* envp) {
  SpawnedProcess child;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    child.error = errno;
    return child;
  }
  OwnedFd readEnd(report[0]), writeEnd(report[1]);
  pid_t pid = fork();
  if (pid < 0) {
    child.error = errno;
    return child;
  }
  if (pid == 0) BecomeChild(request, copies, writeEnd.get(), request.program.c_str(), argv, envp);
  // While the parent's own write end is open, read would never see the end of the pipe. A
  // successful exec closes the child's end, and read returns 0.
  writeEnd.reset();
  int error = 0;
  ssize_t got;
  while ((got = ::read(readEnd.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  // A full int means that the child failed before or at the exec, with ENOENT for a missing
  // program. The child is reaped so that no zombie stays, and a 0 becomes EINVAL so that a failure
  // never looks like success.
  if (got == sizeof error) {
    int ignored = 0;
    WaitForExitCode(pid, &ignored);
    child.error = error != 0 ? error : EINVAL;
    return child;
  }
  child.pid = pid;
  return child;
}

}  // namespace

SpawnedProcess SpawnProcess(const SpawnRequest& request) {
  SpawnedProcess child;
  if (request.program.empty()) {
    child.error = ENOENT;
    return child;
  }
  StandardCopies copies(request);
  if (copies.error() != 0) {
    child.error = copies.error();
    return child;
  }
  std::vector<std::string> words =
      request.argv.empty() ? std::vector<std::string>{request.program} : request.argv;
  std::vector<std::string> environment =
      request.environment ? *request.environment : MergedEnvironment();
  std::vector<char*> argv = PointersTo(words);
  std::vector<char*> envp = PointersTo(environment);
  if (request.user) return SpawnAsUser(request, copies, argv.data(), envp.data());
  SpawnSettings settings(copies, request);
  child.error = posix_spawn(&child.pid, request.program.c_str(), settings.actions(),
                            settings.attributes(), argv.data(), envp.data());
  // posix_spawn returns its error number instead of setting errno, and leaves the pid unspecified
  // when it fails.
  if (child.error != 0) child.pid = -1;
  return child;
}

// A name with a slash is returned unchecked. Otherwise the first regular, executable match wins,
// and EACCES from a match that may not be run outlasts later directories without one. An empty
// entry is the current directory: for x, the path /a::/b gives /a/x, x and /b/x in turn.
std::string FindProgram(const std::string& name, std::string_view searchPath, int* error) {
  *error = 0;
  if (name.find('/') != std::string::npos) return name;
  *error = ENOENT;
  if (name.empty()) return "";
  size_t start = 0;
  for (;;) {
    size_t end = searchPath.find(':', start);
    std::string_view directory = searchPath.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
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

namespace {

// No value means still running, which only WNOHANG can give; -1 with *error set means that the
// wait itself failed. A child killed by SIGKILL (9) gives 137, the same as one that exited with
// 137.
std::optional<int32_t> ExitCodeOf(pid_t pid, int options, int* error) {
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, options)) < 0 && errno == EINTR) {
  }
  *error = 0;
  if (waited == 0) return std::nullopt;
  if (waited != pid) {
    *error = waited < 0 ? errno : ECHILD;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  *error = EINVAL;
  return -1;
}

}  // namespace

// Without WNOHANG waitpid blocks and never returns 0, so there is always a value to take.
int32_t WaitForExitCode(pid_t pid, int* error) { return *ExitCodeOf(pid, 0, error); }

std::optional<int32_t> PollExitCode(pid_t pid, int* error) {
  return ExitCodeOf(pid, WNOHANG, error);
}

// Gives up in stages: SIGTERM to the child's group at the deadline, SIGKILL after the grace. The
// child must lead its own group (ownSession or ownProcessGroup), since -pid names the group with
// that id. No value means that the time ran out.
std::optional<int32_t> WaitForExitCodeWithin(pid_t pid, std::chrono::milliseconds timeout,
                                             int* error, std::chrono::milliseconds grace) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  // The child's process descriptor becomes readable when it ends, so that its end is seen
  // at once. Without one (an older kernel) the child is polled in short steps: it cannot be
  // waited for with a time limit otherwise without a signal handler of the host's.
  const OwnedFd descriptor(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (std::optional<int32_t> code = ExitCodeOf(pid, WNOHANG, error)) return code;
    if (Clock::now() >= deadline) break;
    // The cast drops fractions: 0.4 ms left would become 0 and the loop would spin, so 1 ms is
    // added first.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now() + std::chrono::milliseconds(1));
    if (descriptor.get() >= 0) {
      pollfd ended{descriptor.get(), POLLIN, 0};
      poll(&ended, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
      continue;
    }
    std::this_thread::sleep_for(std::min(pause, left));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  kill(-pid, SIGTERM);
  const auto killBy = Clock::now() + grace;
  bool reaped = false;
  while (!reaped && Clock::now() < killBy) {
    // A failed wait also gives a value (-1), so the loop does not sit out the grace for a child
    // that can no longer be waited for.
    reaped = ExitCodeOf(pid, WNOHANG, error).has_value();
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // What the child started may outlive it in its group.
  kill(-pid, SIGKILL);
  if (!reaped) ExitCodeOf(pid, 0, error);
  *error = 0;
  return std::nullopt;
}

}  // namespace qfn
