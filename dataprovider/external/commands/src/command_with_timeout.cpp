#include "gnxhost_commands/command_with_timeout.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include "command_settings.h"
#include "gnxhost_commands/child_process.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/environment.h"

namespace gnxhost {
namespace {

constexpr int32_t kFirstOutputSize = 16384;
constexpr int32_t kEnvironmentStep = 4192;

int32_t LaunchStatusOf(int error) {
  if (error == ENOENT) return CommandWithTimeout::kNotFound;
  if (error == EACCES || error == EPERM) return CommandWithTimeout::kAccessDenied;
  return CommandWithTimeout::kLaunchFailed;
}

char* CopyText(const char* text) {
  return text != nullptr ? strdup(text) : nullptr;
}

// The strings of a block up to the first empty one, with the closing NUL; null for null.
char* CopyEnvironmentBlock(const char* block) {
  GNX_TRACE_BLOCK();
  if (block == nullptr) return nullptr;
  size_t size = 0;
  while (block[size] != '\0') size += std::strlen(block + size) + 1;
  ++size;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) {
    GNX_TRACE(trace::kError, "Couldn't malloc() %d for environment buffer", static_cast<int>(size));
    return nullptr;
  }
  std::memcpy(copy, block, size);
  return copy;
}

void* CommandThreadStart(void* command) {
  static_cast<CommandWithTimeout*>(command)->threadMain();
  return nullptr;
}

// The pipe that carries a child's output; each end is closed once.
class OutputPipe {
 public:
  bool open() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read_end_ = ends[0];
    write_end_ = ends[1];
    return true;
  }
  ~OutputPipe() { close(); }
  void close() {
    closeWriteEnd();
    if (read_end_ >= 0) ::close(read_end_);
    read_end_ = -1;
  }
  int closeWriteEnd() {
    int result = write_end_ >= 0 ? ::close(write_end_) : 0;
    write_end_ = -1;
    return result;
  }
  int readEnd() const { return read_end_; }
  int writeEnd() const { return write_end_; }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

ssize_t ReadSome(int fd, char* buffer, size_t length) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, length);
    if (n >= 0 || errno != EINTR) return n;
  }
}

using Deadline = std::chrono::steady_clock::time_point;

// Waits until fd can be read (or has hung up); false once the deadline has passed.
bool WaitReadable(int fd, Deadline deadline) {
  for (;;) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{fd, POLLIN, 0};
    int ready = ::poll(&watched, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// A descriptor that becomes readable when the child ends; -1 on a kernel without them.
int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

}  // namespace

// A local process between its start and its end: its output so far, its pipe, and what
// tells when it has ended.
struct CommandWithTimeout::LocalRun {
  ~LocalRun() {
    if (process_fd >= 0) ::close(process_fd);
  }
  Text buffer;
  int32_t capacity = kFirstOutputSize;
  int32_t used = 0;
  bool output_ended = false;
  bool overflowed = false;
  OutputPipe pipe;
  pid_t pid = -1;
  int process_fd = -1;
};

int32_t CommandOutputLimit() {
  static const int32_t limit = static_cast<int32_t>(qfn::ReadSetting(kCommandOutputLimit));
  return limit;
}

// ---- Construction -----------------------------------------------------------------------

CommandWithTimeout::CommandWithTimeout(const char* command, int32_t timeout_seconds)
    : CommandWithTimeout(nullptr, command, timeout_seconds, nullptr) {}

CommandWithTimeout::CommandWithTimeout(const char* command, int32_t timeout_seconds,
                                       const char* environment_block)
    : CommandWithTimeout(nullptr, command, timeout_seconds, environment_block) {}

CommandWithTimeout::CommandWithTimeout(CommandOwner* owner, const char* command, int32_t timeout_seconds)
    : CommandWithTimeout(owner, command, timeout_seconds, nullptr) {}

CommandWithTimeout::CommandWithTimeout(CommandOwner* owner, const char* command, int32_t timeout_seconds,
                                       const char* environment_block)
    : timeout_seconds_(timeout_seconds),
      command_(CopyText(command)),
      environment_block_(CopyEnvironmentBlock(environment_block)),
      owner_(owner) {
  GNX_TRACE_FUNCTION();
  if (qth::pthread_mutex_init(&command_lock_, nullptr) != 0)
    GNX_TRACE(trace::kError, "Error, could not initialize command Mutex");
  if (qth::pthread_mutex_init(&status_lock_, nullptr) != 0)
    GNX_TRACE(trace::kError, "Error, could not initialize status Mutex");
  if (qth::pthread_cond_init(&completion_, nullptr) != 0)
    GNX_TRACE(trace::kError, "Error, could not initialize command condition");
}

CommandWithTimeout::~CommandWithTimeout() {
  qth::pthread_cond_destroy(&completion_);
  qth::pthread_mutex_destroy(&status_lock_);
  qth::pthread_mutex_destroy(&command_lock_);
}

// ---- The caller's side ------------------------------------------------------------------

int32_t CommandWithTimeout::runCommand() {
  GNX_TRACE_FUNCTION();
  BSS1_Time deadline{};
  BSS1_GetTime(&deadline);
  int64_t seconds = static_cast<int64_t>(deadline.seconds) + timeout_seconds_;
  deadline.seconds = seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
  const Deadline local_deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::max(timeout_seconds_, 0));

  // A local command is started and waited for here: a thread of its own is only made for
  // one that runs past its time (or whose end cannot be waited for with a deadline).
  if (owner_ == nullptr) {
    beginRun();
    if (!startLocal()) return -1;
    if (readLocalOutput(&local_deadline) && endLocal(&local_deadline))
      return exit_code_ != -1 ? 0 : -1;
  }

  if (qth::pthread_mutex_lock(&command_lock_) != 0) {
    GNX_TRACE(trace::kError, "Error, could not lock command Mutex");
    return -1;
  }
  // The lock is held from before the thread starts until the wait begins, so its signal
  // cannot come too early; completed_ tells a real signal from a spurious wake.
  completed_ = false;
  if (qth::pthread_create(&thread_, nullptr, &CommandThreadStart, this) != 0) {
    GNX_TRACE(trace::kError, "Error, could not create command thread for <%s>", command_.get());
    qth::pthread_mutex_unlock(&command_lock_);
    // A local command already runs: it is read to its end and reaped here, never left
    // behind unreaped.
    if (local_) {
      readLocalOutput(nullptr);
      endLocal(nullptr);
    }
    return -1;
  }
  thread_started_ = true;
  int waited = 0;
  while (!completed_ && waited == 0)
    waited = qth::pthread_cond_timedwait(&completion_, &command_lock_, &deadline);
  qth::pthread_mutex_unlock(&command_lock_);

  if (waited == 0) {
    join();
    return exit_code_ != -1 ? 0 : -1;
  }
  GNX_TRACE(trace::kError, "Timeout waiting for command to complete");
  return 1;
}

int32_t CommandWithTimeout::getStatus() {
  GNX_TRACE_BLOCK();
  if (qth::pthread_mutex_lock(&status_lock_) != 0) {
    GNX_TRACE(trace::kError, "Error, could not lock status Mutex");
    return kFailed;
  }
  int32_t status = status_;
  qth::pthread_mutex_unlock(&status_lock_);
  return status;
}

void CommandWithTimeout::setStatus(int32_t status) {
  GNX_TRACE_BLOCK();
  if (qth::pthread_mutex_lock(&status_lock_) != 0) {
    GNX_TRACE(trace::kError, "Error, could not lock status Mutex");
    return;
  }
  status_ = status;
  qth::pthread_mutex_unlock(&status_lock_);
}

char* CommandWithTimeout::getNextOutputLine(char* buffer, int32_t length) {
  if (output_ == nullptr || buffer == nullptr || length <= 0) return nullptr;
  const char* position = read_position_ != nullptr ? read_position_ : output_.get();
  while (*position == '\n') ++position;  // empty lines carry no row
  int32_t copied = 0;
  while (*position != '\0' && *position != '\n' && copied < length - 1) buffer[copied++] = *position++;
  buffer[copied] = '\0';
  if (*position == '\n') ++position;
  read_position_ = position;
  return copied > 0 ? buffer : nullptr;
}

void CommandWithTimeout::join() {
  GNX_TRACE_FUNCTION();
  if (!thread_started_) return;
  qth::pthread_join(thread_, nullptr);
  GNX_TRACE(trace::kDetail, "Windows BSS1 pthreads only-- detaching cmdThread");
  qth::pthread_detach(&thread_);
  thread_started_ = false;
}

// ---- The command's thread ---------------------------------------------------------------

void CommandWithTimeout::signal() {
  GNX_TRACE_BLOCK();
  if (qth::pthread_mutex_lock(&command_lock_) != 0) {
    GNX_TRACE(trace::kError, "Error, could not lock command Mutex");
    return;
  }
  completed_ = true;
  qth::pthread_cond_signal(&completion_);
  qth::pthread_mutex_unlock(&command_lock_);
}

void CommandWithTimeout::beginRun() {
  exit_code_ = -1;
  setStatus(kRunning);
  output_.reset();
  read_position_ = nullptr;
}

void CommandWithTimeout::threadMain() {
  GNX_TRACE_FUNCTION();
  if (owner_ != nullptr) {
    beginRun();
    runRemote();
  } else if (local_) {
    readLocalOutput(nullptr);
    endLocal(nullptr);
  }
  signal();
}

void CommandWithTimeout::runRemote() {
  StringBuffer command(command_.get());
  char* output = nullptr;
  int32_t result = owner_->executeScript(command, &output);
  output_.reset(output);
  setStatus(result != 0 ? kFailed : kCompleted);
  exit_code_ = result;
}

bool CommandWithTimeout::startLocal() {
  GNX_TRACE_BLOCK();
  auto run = std::make_unique<LocalRun>();
  run->buffer.reset(static_cast<char*>(std::malloc(kFirstOutputSize)));
  if (run->buffer == nullptr) {
    GNX_TRACE(trace::kError, "malloc failed");
    return false;
  }
  if (!run->pipe.open()) {
    GNX_TRACE(trace::kError, "Error: Failure in call to CreatePipe(<stdout>) for script <%s>. Error %s",
              command_.get(), SystemErrorText(errno).c_str());
    setStatus(kFailed);
    return false;
  }
  SpawnedChild child =
      SpawnCommandLine(command_.get(), environment_block_.get(), run->pipe.writeEnd());
  if (child.error != 0) {
    GNX_TRACE(trace::kError, "*Error: Failure in call to CreateProcess() for script <%s>. Error %s",
              command_.get(), SystemErrorText(child.error).c_str());
    setStatus(LaunchStatusOf(child.error));
    return false;
  }
  run->pid = child.pid;
  // From here on only the child and what it starts hold the write end: the output ends
  // when the last of them has closed it.
  if (run->pipe.closeWriteEnd() != 0)
    GNX_TRACE(trace::kError, "*Error: Failure in call to CloseHandle(<stdout>) for script <%s>. Error %s",
              command_.get(), SystemErrorText(errno).c_str());
  run->process_fd = OpenProcessDescriptor(child.pid);
  local_ = std::move(run);
  return true;
}

bool CommandWithTimeout::readLocalOutput(const Deadline* deadline) {
  GNX_TRACE_BLOCK();
  LocalRun& run = *local_;
  const int32_t limit = CommandOutputLimit();
  while (!run.output_ended) {
    if (deadline != nullptr && !WaitReadable(run.pipe.readEnd(), *deadline)) return false;
    ssize_t n = ReadSome(run.pipe.readEnd(), run.buffer.get() + run.used,
                         static_cast<size_t>(run.capacity - run.used - 1));
    if (n <= 0) {
      run.output_ended = true;
      break;
    }
    run.used += static_cast<int32_t>(n);
    if (run.used < run.capacity - 1) continue;
    char* grown = run.capacity <= limit / 2
                      ? static_cast<char*>(
                            std::realloc(run.buffer.get(), 2 * static_cast<size_t>(run.capacity)))
                      : nullptr;
    if (grown == nullptr) {
      GNX_TRACE(trace::kError, "realloc failed");
      run.overflowed = true;
      run.output_ended = true;
      break;
    }
    run.buffer.release();
    run.buffer.reset(grown);
    run.capacity *= 2;
  }
  // Closing the read end first lets a child still writing end on a broken pipe; it is
  // reaped in either case, never killed.
  run.pipe.close();
  return true;
}

bool CommandWithTimeout::endLocal(const Deadline* deadline) {
  GNX_TRACE_BLOCK();
  LocalRun& run = *local_;
  int error = 0;
  std::optional<int32_t> exit_code;
  if (deadline == nullptr) {
    exit_code = WaitForExitCode(run.pid, &error);
  } else {
    exit_code = PollExitCode(run.pid, &error);
    // Without a process descriptor the command's thread waits for the end instead.
    if (!exit_code && (run.process_fd < 0 || !WaitReadable(run.process_fd, *deadline)))
      return false;
    if (!exit_code) exit_code = PollExitCode(run.pid, &error);
    if (!exit_code) return false;
  }
  std::unique_ptr<LocalRun> ended = std::move(local_);
  if (ended->overflowed) {
    setStatus(kFailed);
    return true;
  }
  if (error != 0)
    GNX_TRACE(trace::kError, "*Error: failed to GetExitCodeProcess(%08x): %s",
              static_cast<unsigned>(ended->pid), SystemErrorText(error).c_str());
  finishLocal(std::move(ended->buffer), ended->used, *exit_code);
  return true;
}

void CommandWithTimeout::finishLocal(Text buffer, int32_t used, int32_t exit_code) {
  buffer.get()[used] = '\0';
  output_ = std::move(buffer);
  read_position_ = output_.get();
  exit_code_ = exit_code;
  setStatus(kCompleted);
}

// ---- Environment blocks -----------------------------------------------------------------

char* CommandWithTimeout::buildEnvString(const StringHashtable* table, const char* command) {
  GNX_TRACE_FUNCTION();
  char* block = nullptr;
  int32_t capacity = 0;
  int32_t used = 0;
  for (const std::string& entry : qfn::MergedEnvironment(command != nullptr ? command : "")) {
    std::string name = entry.substr(0, entry.find('='));
    if (table == nullptr || !table->containsKey(name.c_str())) addVarToWinEnv(&block, &capacity, &used, entry.c_str());
  }
  if (table != nullptr) {
    for (StringHashtableIterator it = table->elements(); it.hasMoreElements();) {
      it.setToNext();
      const char* value = static_cast<const char*>(it.getValue());
      std::string entry = std::string(it.getKey()) + "=" + (value != nullptr ? value : "");
      addVarToWinEnv(&block, &capacity, &used, entry.c_str());
    }
  }
  if (block != nullptr && used == 0) {
    std::free(block);
    block = nullptr;
  }
  return block;
}

void CommandWithTimeout::addVarToWinEnv(char** block, int32_t* capacity, int32_t* used, const char* text) {
  GNX_TRACE_BLOCK();
  if (*block == nullptr) {
    *block = static_cast<char*>(std::malloc(kEnvironmentStep));
    if (*block == nullptr) {
      GNX_TRACE(trace::kError, "Couldn't malloc() %d for environment buffer", kEnvironmentStep);
      return;
    }
    *capacity = kEnvironmentStep;
    *used = 0;
    (*block)[0] = '\0';
  }
  // The text, its NUL and the block's closing NUL.
  int64_t needed = static_cast<int64_t>(*used) + static_cast<int64_t>(std::strlen(text)) + 2;
  if (needed > *capacity) {
    int64_t grown_size = *capacity;
    while (grown_size < needed) grown_size += kEnvironmentStep;
    char* grown = grown_size <= INT32_MAX ? static_cast<char*>(std::realloc(*block, static_cast<size_t>(grown_size))) : nullptr;
    if (grown == nullptr) {
      GNX_TRACE(trace::kError, "Couldn't realloc() %d for environment buffer",
                static_cast<int>(grown_size > INT32_MAX ? INT32_MAX : grown_size));
      std::free(*block);
      *block = nullptr;
      *capacity = 0;
      *used = 0;
      return;
    }
    *block = grown;
    *capacity = static_cast<int32_t>(grown_size);
  }
  size_t length = std::strlen(text);
  std::memcpy(*block + *used, text, length + 1);
  (*block)[*used + length + 1] = '\0';
  *used += static_cast<int32_t>(length + 1);
}

// ---- The list ---------------------------------------------------------------------------

void CommandWithTimeoutList::cleanupFinishedCommands() {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kDetail, "%d outstanding objects", size());
  for (int32_t index = 0; index < size();) {
    auto* command = static_cast<CommandWithTimeout*>(elementAt(index));
    int32_t status = command->getStatus();
    if (status != CommandWithTimeout::kFailed && status != CommandWithTimeout::kCompleted) {
      ++index;
      continue;
    }
    GNX_TRACE(trace::kDetail, "Cleaning up CommandWithTimeout object that completed after timeout, cmd = %s, index = %d",
              command->getCommand(), index);
    command->join();
    removeAt(index);
    delete command;
  }
}

}  // namespace gnxhost
