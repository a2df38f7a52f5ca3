#include "script_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "qfn/path.h"
#include "qfn/spawn.h"
#include "trackfeed_trace.h"

namespace vlx_client {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKillAfterSeconds = 3;
constexpr size_t kMaxTracedLine = 4096;

// Passes the script's output to the trace line by line.
class OutputTrace {
 public:
  explicit OutputTrace(const std::string& name) : name_(name) {}
  ~OutputTrace() { flush(); }
  void add(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n' || line_.size() >= kMaxTracedLine) flush();
      if (bytes[i] != '\n') line_ += bytes[i];
    }
  }
  void flush() {
    VLX_TRACE_BLOCK();
    if (line_.empty()) return;
    VLX_TRACE(RAS1_DETAIL, "%s: %s", name_.c_str(), line_.c_str());
    line_.clear();
  }

 private:
  const std::string& name_;
  std::string line_;
};

// Reads what the pipe holds, waiting no longer than wait_ms; false at its end.
bool Drain(int fd, int wait_ms, OutputTrace& trace) {
  pollfd entry{fd, POLLIN, 0};
  int n = poll(&entry, 1, wait_ms);
  if (n <= 0) return true;
  char buffer[4096];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) return false;
  trace.add(buffer, static_cast<size_t>(got));
  return true;
}

// Waits for the child until the deadline, passing its output on; the exit status or none.
std::optional<int> WaitUntil(pid_t pid, int fd, Clock::time_point deadline, OutputTrace& trace,
                             bool* open) {
  for (;;) {
    int error = 0;
    if (std::optional<int> status = qfn::PollExitCode(pid, &error)) return status;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    int wait_ms = static_cast<int>(std::min<int64_t>(left, 50));
    if (*open)
      *open = Drain(fd, wait_ms, trace);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
}

}  // namespace

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

int RunScript(const std::string& script_home, const std::string& name,
              const std::vector<std::string>& arguments, int timeout_seconds) {
  VLX_TRACE_BLOCK();
  // Orphans of earlier scripts that have ended since.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::string program;
  struct stat info {};
  if (!qfn::ResolveUnder(name, script_home, &program) || stat(program.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode) || access(program.c_str(), X_OK) != 0) {
    VLX_TRACE(RAS1_ERROR, "Script %s%s is not an executable file of the script home",
              script_home.c_str(), name.c_str());
    return kScriptNotStarted;
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return kScriptNotStarted;
  qfn::SpawnRequest request;
  request.program = program;
  request.argv.push_back(name);
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  request.stdoutFd = pipe_fds[1];
  request.stderrFd = pipe_fds[1];
  request.ownProcessGroup = true;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ::close(pipe_fds[1]);
  if (child.error != 0) {
    ::close(pipe_fds[0]);
    VLX_TRACE(RAS1_ERROR, "Could not start %s, errno=%d", program.c_str(), child.error);
    return kScriptNotStarted;
  }
  OutputTrace trace(name);
  bool open = true;
  auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  std::optional<int> status = WaitUntil(child.pid, pipe_fds[0], deadline, trace, &open);
  if (!status) {
    VLX_TRACE(RAS1_ERROR, "%s ran past %d seconds, ending its process group", name.c_str(),
              timeout_seconds);
    kill(-child.pid, SIGTERM);
    status = WaitUntil(child.pid, pipe_fds[0],
                       Clock::now() + std::chrono::seconds(kKillAfterSeconds), trace, &open);
    // What the group started may outlive the script itself.
    kill(-child.pid, SIGKILL);
    if (!status) {
      int error = 0;
      qfn::WaitForExitCode(child.pid, &error);
    }
    // The request is answered once the group is gone, for a moment at most. Its orphans
    // are this process's to reap (BecomeSubreaper).
    auto gone_by = Clock::now() + std::chrono::seconds(1);
    while (kill(-child.pid, 0) == 0 && Clock::now() < gone_by) {
      while (waitpid(-child.pid, nullptr, WNOHANG) > 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    status = kScriptTimedOut;
  }
  // Only what the pipe holds now: a grandchild may keep its end open.
  while (open && Drain(pipe_fds[0], 0, trace)) {
    pollfd entry{pipe_fds[0], POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0) break;
  }
  ::close(pipe_fds[0]);
  return *status;
}

}  // namespace vlx_client
