// QPL::Process over posix_spawn: pipes, the child in a process group of its own, and a
// watcher thread that reaps it or, at the time-out, kills the whole group.
#include "qpl/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "child_environment.h"
#include "qfn/bss1.h"
#include "qfn/command_line.h"
#include "qfn/fsi1.h"
#include "qfn/safety.h"
#include "qpl/util.h"
#include "system_error.h"
#include "trace.h"

namespace QPL {

// What the caller and the watcher thread share.
struct Process::Record {
  pid_t pid = -1;
  int64_t timeout_ms = 0;
  // Atomic because the watcher sets it at the time-out without holding the mutex.
  std::atomic<bool> terminated{false};
  // Written by the watcher before ended is set; wait reads it after joining the watcher.
  int exit_code = 0;
  std::thread watcher;
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;  // under mutex
};

namespace {

constexpr int64_t kDefaultTimeoutSeconds = 300;

// Follows the shell's convention for signals: a child killed by SIGKILL, signal 9, gives 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits up to timeout_ms for the child to end; true when it did.
bool WaitForChild(pid_t pid, int64_t timeout_ms) {
  // The steady clock keeps a change of the system time from shortening or stretching the time-out.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // A process descriptor becomes readable when the child ends and does not reap it, so the watcher
  // can still collect the status with waitpid.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      struct pollfd watched = {pidfd, POLLIN, 0};
      // Waits in slices of at most a minute, which keeps the value within poll's int: the default
      // of 300 seconds takes up to five slices. The time left is worked out anew in each round,
      // also after a signal.
      int ready = poll(&watched, 1, static_cast<int>(left > 60000 ? 60000 : left));
      if (ready > 0) {
        close(pidfd);
        return true;
      }
      if (ready < 0 && errno != EINTR) break;
    }
    close(pidfd);
    return false;
  }
  // Without process descriptors: look every 10 ms without reaping.
  for (;;) {
    // Zeroed first, because waitid with WNOHANG also returns 0 when no child has ended; si_pid
    // then stays 0 and does not match. WNOWAIT leaves the child to be reaped later.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}


}  // namespace

// ---- Pipe streams -----------------------------------------------------------------------

PipeInputStream::~PipeInputStream() { close(); }

void PipeInputStream::adopt(int fd) {
  // The stream owns its descriptor, so one it held before is closed first.
  close();
  fd_ = fd;
}

bool PipeInputStream::close() {
  if (fd_ < 0) return false;
  int fd = fd_;
  // Cleared before the close, so that a second call, such as the destructor's, cannot close a
  // number that has since been reused.
  fd_ = -1;
  return ::close(fd) == 0;
}

int PipeInputStream::read(void* buffer, unsigned int length) {
  // A zero length is refused because read would return 0 for it, which could not be told from the
  // end of the pipe.
  if (fd_ < 0 || length == 0) return -1;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, length);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 0;  // a non-blocking pipe with nothing yet
    return -1;                               // the end of the pipe, or a failure
  }
}

int PipeInputStream::read() {
  // Unsigned, so that the byte 0xFF comes back as 255 and not as the -1 that marks the end.
  unsigned char byte = 0;
  return read(&byte, 1) == 1 ? byte : -1;
}

PipeOutputStream::~PipeOutputStream() { close(); }

void PipeOutputStream::adopt(int fd) {
  close();
  fd_ = fd;
}

bool PipeOutputStream::close() {
  if (fd_ < 0) return false;
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

bool PipeOutputStream::write(const void* buffer, unsigned int length) {
  if (fd_ < 0) return false;
  const char* bytes = static_cast<const char*>(buffer);
  // A pipe may take only part of the data, so the rest is offered again until all is written.
  // After a failure, part of the buffer may already have gone out.
  while (length > 0) {
    ssize_t n = ::write(fd_, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<unsigned int>(n);
  }
  return true;
}

// ---- Process ----------------------------------------------------------------------------

Process::Process(const String& command) { init(command, nullptr, String(), String()); }

Process::Process(const String& command, const char** environment) {
  init(command, environment, String(), String());
}

Process::Process(const String& command, const char** environment, String account, String credential) {
  init(command, environment, account, credential);
}

void Process::init(const String& command, const char** environment, const String& account,
                   const String& credential) {
  QPL_TRACE_DECLARE();
  command_ = command;
  // The entries are copied, so the caller's array need not outlive the constructor.
  for (const char** entry = environment; entry && *entry; ++entry) overrides_.emplace_back(*entry);
  credentials_given_ = account.length() > 0 || credential.length() > 0;
  int64_t seconds = kDefaultTimeoutSeconds;
  // TIMEOUT counts seconds: 45 gives 45000 milliseconds. A value that is no number, zero or
  // negative keeps the default.
  if (const char* text = BSS1_GetEnv("TIMEOUT", nullptr)) {
    int value = 0;
    if (String::convertToInt(String(text), &value) && value > 0) seconds = value;
  }
  timeout_ms_ = seconds * 1000;
  RAS1_TRACE(RAS1_DETAIL, "Set timeout to %lld milliseconds\n", static_cast<long long>(timeout_ms_));
}

Process::~Process() {
  // Destroying a joinable std::thread would end the program. The join means that the destructor
  // can block until the child ends or its time-out kills it.
  if (record_ && record_->watcher.joinable()) record_->watcher.join();
}

void Process::useStandardFiles(int in, int out, int err) {
  files_[0] = in;
  files_[1] = out;
  files_[2] = err;
}

bool Process::start() {
  QPL_TRACE_DECLARE();
  if (credentials_given_) {
    RAS1_TRACE(RAS1_ERROR, "Running a child under another account is not supported; not started\n");
    return false;
  }
  if (record_) return false;  // one child per process object
  auto words = qfn::SplitCommandLine(static_cast<const char*>(command_.c_str()));
  if (!words || words->empty()) {
    RAS1_TRACE(
        RAS1_ERROR, "Command line cannot be split into words: %s\n",
        qfn::MaskSecretEntries(static_cast<const char*>(command_.c_str()), qfn::MaskSecret("x"))
            .c_str());
    return false;
  }

  int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
  // The first descriptor alone decides: when it is negative, pipes are made for all three streams.
  const bool files = files_[0] >= 0;
  if (files) {
    in[0] = files_[0];
    out[1] = files_[1];
    err[1] = files_[2];
  } else {
    // Close-on-exec keeps a child started by another thread at the same time from inheriting these
    // pipes and holding them open.
    if (pipe2(out, O_CLOEXEC) != 0) {
      RAS1_TRACE(RAS1_ERROR, "Error creating stdout pipe\n");
      return false;
    }
    // Adopted at once, so that the error returns below need to close only the child's ends.
    stdout_.adopt(out[0]);
    if (pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[1]);
      RAS1_TRACE(RAS1_ERROR, "Error creating stderr pipe\n");
      return false;
    }
    stderr_.adopt(err[0]);
    if (pipe2(in, O_CLOEXEC) != 0) {
      ::close(out[1]);
      ::close(err[1]);
      RAS1_TRACE(RAS1_ERROR, "Error creating stdin pipe\n");
      return false;
    }
    stdin_.adopt(in[1]);
  }

  std::vector<std::string> environment = detail::ChildEnvironment(overrides_);
  std::vector<char*> envp, argv;
  // envp and argv point into these strings, so environment and words must stay unchanged until the
  // spawn call is over.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  for (std::string& word : *words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made by dup2 do not carry the close-on-exec flag, so 0 to 2 stay open in the
  // new program.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // the child holds 0 to 2 only
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
  // child; the empty mask likewise undoes any signals blocked in this thread.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, ended as a whole
  // Attributes set above take effect only when their flag is named here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);

  // The child's ends are the child's alone now (files stay the caller's).
  if (!files) {
    // As long as this process held a write end, reading the child's output would never reach the
    // end of the pipe.
    if (::close(out[1]) != 0) RAS1_TRACE(RAS1_ERROR, "Error closing stdout pipe handle\n");
    if (::close(err[1]) != 0) RAS1_TRACE(RAS1_ERROR, "Error closing stderr pipe handle\n");
    if (::close(in[0]) != 0) RAS1_TRACE(RAS1_ERROR, "Error closing stdin pipe handle\n");
  }
  // posix_spawnp returns the error number itself rather than setting errno. record_ is still empty
  // here, so start may be called again.
  if (spawned != 0) {
    RAS1_TRACE(RAS1_ERROR, "%s\n", detail::SystemErrorText(spawned).c_str());
    return false;
  }

  record_ = std::make_shared<Record>();
  record_->pid = pid;
  record_->timeout_ms = timeout_ms_;
  // The thread works on the shared record alone and never touches the Process object.
  std::shared_ptr<Record> record = record_;
  record_->watcher = std::thread([record] {
    RAS1_DECLARE("QPL");
    if (!WaitForChild(record->pid, record->timeout_ms)) {
      RAS1_TRACE(RAS1_DETAIL, "Terminating process PID: %d\n", static_cast<int>(record->pid));
      record->terminated = true;
      // A negative number addresses the process group, whose id equals the child's pid because the
      // spawn gave it a group of its own.
      kill(-record->pid, SIGKILL);  // the whole group: no grandchild keeps the pipes
    }
    int status = 0;
    while (waitpid(record->pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> hold(record->mutex);
    // A forced end takes precedence over the real status, so a child ended by terminate reports
    // the same code as one that timed out.
    record->exit_code = record->terminated ? kTimedOutExitCode : ExitCodeOf(status);
    record->ended = true;
    record->ended_signal.notify_all();
  });
  return true;
}

bool Process::running() {
  if (!record_) return false;
  std::unique_lock<std::mutex> hold(record_->mutex);
  // Waits up to 10 ms for the end, so a caller that loops on this does not spin.
  return !record_->ended_signal.wait_for(hold, std::chrono::milliseconds(10), [&] { return record_->ended; });
}

void Process::terminate() {
  QPL_TRACE_DECLARE();
  if (!record_) return;
  // Held across the check and the kill, so that the watcher cannot mark the child as ended in
  // between.
  std::lock_guard<std::mutex> hold(record_->mutex);
  if (record_->ended) return;  // reaped already: the group may be another's by now
  RAS1_TRACE(RAS1_DETAIL, "Terminating process PID: %d\n", static_cast<int>(record_->pid));
  record_->terminated = true;
  kill(-record_->pid, SIGKILL);
}

bool Process::wait(int* exitCode) {
  QPL_TRACE_DECLARE();
  if (!record_) return false;
  // Blocks until the watcher has reaped the child. Later calls find nothing to join and return the
  // same result again.
  if (record_->watcher.joinable()) record_->watcher.join();
  bool result = true;
  if (record_->terminated) {
    RAS1_TRACE(RAS1_ERROR, "ProcTerminateThreadFunc terminated the thread, returning false\n");
    result = false;
  }
  // Filled in also when the result is false, so the caller can still read the time-out code.
  if (exitCode) *exitCode = record_->exit_code;
  return result;
}

// Removes at most one file per call, the oldest whose name starts with prefix. With a maximum of
// 5, five matching files become four, which leaves room for a new one.
void Process::pruneLogs(const char* directory, const char* prefix, int maximum) {
  QPL_TRACE_DECLARE();
  FSI1_List* list = nullptr;
  int status = FSI1_NewList(&list, directory, 0);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "FSI1_NewList error %d\n", status);
    return;
  }
  FSI1_Entry entry;
  int count = 0;
  int64_t oldest_time = 0;
  std::string oldest;
  size_t prefix_length = std::strlen(prefix);
  while ((status = FSI1_FetchList(list, &entry)) == 0) {
    if (entry.directory || std::strncmp(entry.name, prefix, prefix_length) != 0) continue;
    ++count;
    // Among files with equal times, the one listed first is kept as the oldest.
    if (oldest.empty() || entry.timestamp < oldest_time) {
      oldest = entry.name;
      oldest_time = entry.timestamp;
    }
  }
  if (count >= maximum && !oldest.empty()) {
    std::string path = std::string(directory) + "/" + oldest;
    RAS1_TRACE(RAS1_DETAIL, "deleting file: %s\n", path.c_str());
    Util::deleteFile(String(path.c_str()));
  }
  // The loop stops on any nonzero status; FSI1_END is the normal one, so only others are traced.
  if (status != FSI1_END) RAS1_TRACE(RAS1_ERROR, "FSI1_FetchList error %d\n", status);
  if ((status = FSI1_DeleteList(list)) != 0) RAS1_TRACE(RAS1_ERROR, "FSI1_DeleteList error %d\n", status);
}

}  // namespace QPL
