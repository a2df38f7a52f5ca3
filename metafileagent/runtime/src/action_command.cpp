// Take-action commands: the command line through the shell, its output through a pipe.
#include "xdpudp/action_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "qfn/spawn.h"
#include "runtime_settings.h"
#include "runtime_trace.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB command_trace = {"action_command", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kPollMs = 100;
constexpr size_t kReadChunk = 4096;

// Owns a descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool Stopping(const DP_Anchor* anchor) {
  return anchor != nullptr && (anchor->ShutdownInProgress != 0 || anchor->JobTermination != 0);
}

std::string CommandLine(const ActionEntry& entry) {
  // The local code page is UTF-8, so a UTF-8 command needs no conversion here.
  std::string line = entry.ActionName != nullptr ? entry.ActionName : "";
  if (entry.ActionParm != nullptr) line.append(" ").append(entry.ActionParm);
  return line;
}

// Reads the child's output until it ends (or the result is full and the child has
// ended), and waits for the child; its exit code, or -1 when the wait failed. A stop of
// the provider ends the child's process group.
int32_t CollectChild(pid_t pid, int outputFd, const DP_Anchor* anchor,
                     xdpudp::ActionResultBuilder* result) {
  bool reading = outputFd >= 0;
  bool wanted = true;
  // Without output to read the child is looked at again after a pause that grows from
  // 1 ms, so that a short command is reaped at once and a long one costs little.
  int pauseMs = 1;
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    if (Stopping(anchor)) {
      RUNTIME_ERROR(command_trace, "Note: ending action command process %d, DP shutdown\n",
                    static_cast<int>(pid));
      kill(-pid, SIGKILL);
      int error = 0;
      qfn::WaitForExitCode(pid, &error);
      return -1;
    }
    if (reading) {
      pollfd ready{outputFd, POLLIN, 0};
      int n = poll(&ready, 1, kPollMs);
      if (n > 0) {
        ssize_t got = read(outputFd, chunk.data(), chunk.size());
        if (got > 0) {
          // Output past a full result is read and dropped, so the child never blocks.
          if (wanted)
            wanted = result->Add(std::string_view(chunk.data(), static_cast<size_t>(got)));
          continue;
        }
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) reading = false;
      }
    } else {
      usleep(static_cast<useconds_t>(pauseMs) * 1000);
      if (pauseMs < kPollMs) pauseMs *= 2;
    }
    int error = 0;
    std::optional<int32_t> code = qfn::PollExitCode(pid, &error);
    if (!code.has_value() && error == 0) continue;
    if (code.has_value() && reading) {
      // What the child wrote before it ended; a descendant that keeps the pipe open does
      // not hold the action.
      for (;;) {
        ssize_t got = read(outputFd, chunk.data(), chunk.size());
        if (got <= 0) break;
        if (wanted) wanted = result->Add(std::string_view(chunk.data(), static_cast<size_t>(got)));
      }
    }
    return code.has_value() ? *code : -1;
  }
}

}  // namespace

namespace xdpudp {

int32_t ActionResultSize() {
  static const int32_t size = static_cast<int32_t>(ReadRuntimeSetting(settings::kActionResultSize));
  return size;
}

ActionResultBuilder::ActionResultBuilder(int32_t resultSize) : resultSize_(resultSize) {}

bool ActionResultBuilder::TakeLine(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  size_t cr = line.find('\r');
  if (cr != std::string::npos) line.resize(cr);
  if (line.empty()) return true;
  int32_t limit = resultSize_ - 4;
  if (static_cast<int64_t>(result_.size()) + static_cast<int64_t>(line.size()) > limit) {
    result_.append("...");
    full_ = true;
    return false;
  }
  if (!result_.empty()) result_.push_back(';');
  result_.append(line);
  return true;
}

bool ActionResultBuilder::Add(std::string_view output) {
  // Lines are read with a buffer of result size - 4 bytes: a longer line comes in pieces
  // of result size - 5 characters.
  size_t piece = static_cast<size_t>(resultSize_ - 5);
  for (char c : output) {
    if (full_) return false;
    line_.push_back(c);
    if (c == '\n' || line_.size() >= piece) {
      std::string line;
      line.swap(line_);
      if (!TakeLine(std::move(line))) return false;
    }
  }
  return !full_;
}

std::string ActionResultBuilder::Finish() {
  if (!full_ && !line_.empty()) {
    std::string line;
    line.swap(line_);
    TakeLine(std::move(line));
  }
  return result_;
}

}  // namespace xdpudp

void QAVP_RunActionCommand(ActionEntry* entry) {
  if (entry == nullptr || entry->ActionName == nullptr) return;
  int32_t resultSize = xdpudp::ActionResultSize();
  bool redirect = entry->ActionParm == nullptr || strchr(entry->ActionParm, '>') == nullptr;
  BSS1_GetLock(&entry->EntryLock);
  const DP_Anchor* anchor = entry->pAW != nullptr ? entry->pAW->pDPAB : nullptr;
  BSS1_ReleaseLock(&entry->EntryLock);

  int pipeFds[2] = {-1, -1};
  if (redirect && pipe2(pipeFds, O_CLOEXEC) != 0) {
    RUNTIME_ERROR(command_trace,
                  "***** Unable to create output pipe for action command, errno %d\n", errno);
    entry->ActionStatus = 2;
    return;
  }
  Descriptor readEnd(pipeFds[0]);
  Descriptor writeEnd(pipeFds[1]);

  qfn::SpawnRequest request;
  request.program = "/bin/sh";
  request.argv = {"sh", "-c", CommandLine(*entry)};
  request.stdoutFd = redirect ? writeEnd.get() : -1;
  request.stderrFd = STDERR_FILENO;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  writeEnd.Close();
  entry->ActionResultLength = 0;
  if (child.error != 0) {
    RUNTIME_ERROR(command_trace, "***** Action command could not be started, errno %d\n",
                  child.error);
    entry->ActionStatus = 2;
    return;
  }
  if (redirect) fcntl(readEnd.get(), F_SETFL, fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
  xdpudp::ActionResultBuilder result(resultSize);
  int32_t code = CollectChild(child.pid, redirect ? readEnd.get() : -1, anchor, &result);
  entry->ActionStatus = code < 0 ? 2 : (code > 0 ? -code : 0);
  if (!redirect) return;
  std::string text = result.Finish();
  BSS1_GetLock(&entry->EntryLock);
  QAV0_FreeStorage(&entry->ActionResult);
  entry->ActionResult = xdpudp::CopyActionText(text.c_str());
  entry->ActionResultLength =
      entry->ActionResult != nullptr ? static_cast<int32_t>(text.size()) : 0;
  BSS1_ReleaseLock(&entry->EntryLock);
}
