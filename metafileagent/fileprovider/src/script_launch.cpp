// One run of a script source (see script_launch.h).
#include "xdpudp/script_launch.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "fileprovider_trace.h"
#include "qfn/command_line.h"
#include "qfn/environment.h"
#include "qfn/spawn.h"
#include "qlctext/nls2.h"
#include "script_run_user.h"
#include "script_stderr_reader.h"
#include "xdpudp/codepage.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/script_output_rows.h"
#include "xdpudp/script_variables.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace xdpudp {
namespace {

RAS1_EPB launch_trace = {"script_launch", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kCommandLineMax = 4095;
constexpr int kReadMax = 4095;
constexpr int kPollMilliseconds = 500;
constexpr int kGoneChecks = 5;  // of 200 ms each, before SIGKILL
constexpr auto kGoneCheckPause = std::chrono::milliseconds(200);
constexpr size_t kConversionGatherMax = 16 * kReadMax;  // bytes converted at once, at most
// Bytes read in one pass, at most: a script that writes without pause still meets its
// time-out and the stop between passes.
constexpr size_t kPassReadMax = 16 * kReadMax;
// How long the output written just before the time-out is still read.
constexpr auto kLastDrainMax = std::chrono::milliseconds(200);
constexpr size_t kPrevValueMax = 256;
constexpr uint32_t kUTF8Codepage = 1208;
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// A descriptor closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }
};

EnvFileData* FindItem(ScriptMonitorEntry* script, const char* name) {
  for (EnvFileData* item = script->pEnv; item != nullptr; item = item->pNext)
    if (item->pName != nullptr && strcmp(item->pName, name) == 0) return item;
  return nullptr;
}

void SetItemValue(EnvFileData* item, std::string_view value) {
  QAV0_FreeStorage(&item->pValue);
  item->pValue = file::CopyText(value);
}

// The child's whole environment from the source's items; RUNCOUNT counts this launch.
std::optional<std::vector<std::string>> ChildEnvironment(DP_Anchor* anchor, SourceEntry* source) {
  ScriptMonitorEntry* script = source->ScriptMonitorEntry;
  if (script->pEnv == nullptr) return std::nullopt;
  std::vector<std::string> environment;
  for (EnvFileData* item = script->pEnv; item != nullptr; item = item->pNext) {
    if (item->pName == nullptr) continue;
    if (strcmp(item->pName, "RUNCOUNT") == 0) QAVP_IncrementRuncount(anchor, source, item);
    environment.push_back(std::string(item->pName) + "=" + Text(item->pValue));
  }
  return environment;
}

std::string_view SearchPathOf(const std::optional<std::vector<std::string>>& environment) {
  static const std::string host = [] {
    for (const std::string& entry : qfn::MergedEnvironment())
      if (entry.starts_with("PATH=")) return entry.substr(5);
    return std::string(kDefaultSearchPath);
  }();
  if (!environment) return host;
  for (const std::string& entry : *environment)
    if (entry.starts_with("PATH=")) return std::string_view(entry).substr(5);
  return kDefaultSearchPath;
}

// LASTSTAMP: the end of the run before this one, as "%c" gives it in the C locale.
void SetLastStamp(ScriptMonitorEntry* script) {
  EnvFileData* item = FindItem(script, "LASTSTAMP");
  if (item == nullptr) return;
  if (script->ScriptStopTime == 0) {
    SetItemValue(item, " ");
    return;
  }
  char stamp[64] = {};
  struct tm local;
  time_t stop = script->ScriptStopTime;
  localtime_r(&stop, &local);
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c != static_cast<locale_t>(nullptr)) {
    strftime_l(stamp, sizeof stamp, "%c", &local, c);
    freelocale(c);
  }
  SetItemValue(item, stamp);
}

// The last data line of plain output, followed as the output arrives: carriage returns
// removed, "#" lines are comments, a data line begins with a character from 32 to "z".
class LastDataLine {
 public:
  void Add(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\r') continue;
      if (c == '\n') {
        EndLine();
        continue;
      }
      if (line_.size() < kPrevValueMax) line_.push_back(c);
      started_ = true;
    }
  }
  // The value, with a last line that has no line end taken as a line.
  const std::optional<std::string>& Finish() {
    EndLine();
    return value_;
  }

 private:
  void EndLine() {
    if (started_ && !line_.empty()) {
      unsigned char first = static_cast<unsigned char>(line_[0]);
      if (first != '#' && first >= 32 && first <= 'z') value_ = line_;
    }
    line_.clear();
    started_ = false;
  }
  std::string line_;
  bool started_ = false;
  std::optional<std::string> value_;
};

// Output not in 7-bit text, converted from the source's code page to UTF-8.
std::optional<std::string> ToUTF8(const std::string& codepage, const std::string& bytes,
                                  const std::string& line) {
  int32_t status = 0;
  uint32_t id = NLS2_GetCodepageId(codepage.c_str(), &status);
  std::string utf8(4 * bytes.size() + 1, '\0');
  int32_t consumed = 0;
  int32_t length =
      id == 0 ? 0
              : NLS2_TranslateString(kUTF8Codepage, utf8.data(), static_cast<int32_t>(utf8.size()),
                                     id, bytes.data(), static_cast<int32_t>(bytes.size()),
                                     &consumed, 0, &status);
  if (length <= 0) {
    FILE_ERROR(launch_trace,
               "*****Error: Unable to convert string from %s to UTF-8 using CodePageID %d. Error "
               "<%d>;input data "
               "will not be processed for script <%s>\n",
               codepage.c_str(), static_cast<int>(id), static_cast<int>(status), line.c_str());
    return std::nullopt;
  }
  utf8.resize(static_cast<size_t>(length));
  return utf8;
}

// The reading of one run's output while the child runs.
class OutputReader {
 public:
  // Rows go to rows.deliver until stopAt or the task's stop; from then on the output is
  // no longer read or handed on, however fast it comes.
  OutputReader(ScriptOutputTarget& rows, const std::string& line, std::string codepage,
               const ProcessEntry* task, std::chrono::steady_clock::time_point stopAt)
      : rows_(rows), line_(line), codepage_(std::move(codepage)), task_(task), stopAt_(stopAt) {
    timed_ = rows;
    timed_.deliver = [this](std::string_view row) {
      return Overdue() ? ScriptRowResult::kStop : rows_.deliver(row);
    };
  }
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;

  bool Overdue() const {
    return std::chrono::steady_clock::now() >= stopAt_ ||
           (task_ != nullptr && task_->ThreadControl == QAVP_SHUTDOWN_PROCESS);
  }
  void StopAt(std::chrono::steady_clock::time_point stopAt) { stopAt_ = stopAt; }

  // Reads what the pipe holds now and hands it on.
  void Drain(int fd) {
    bool firstRead = true;
    std::string gathered;
    for (size_t passBytes = 0; passBytes < kPassReadMax && !Overdue();) {
      int avail = 0;
      if (ioctl(fd, FIONREAD, &avail) != 0) avail = 0;
      if (avail <= 0) break;
      char buffer[kReadMax + 1];
      ssize_t got = ::read(fd, buffer, static_cast<size_t>(std::min(avail, kReadMax)));
      if (got <= 0) break;
      passBytes += static_cast<size_t>(got);
      std::string_view bytes(buffer, static_cast<size_t>(got));
      if (firstRead && !converting_ && !QAV0_IsSourceASCII(buffer, static_cast<int>(got)))
        converting_ = true;
      firstRead = false;
      if (converting_) {
        gathered.append(bytes);
        if (gathered.size() >= kConversionGatherMax) break;  // the rest comes with the next pass
        continue;
      }
      sawOutput_ = true;
      lastLine_.Add(bytes);
      HandOn(std::string(bytes), avail);
    }
    if (converting_ && !gathered.empty()) {
      sawOutput_ = true;
      if (codepage_.empty()) return;  // no code page: nothing of it is processed
      if (auto utf8 = ToUTF8(codepage_, gathered, line_)) HandOn(*utf8, 0);
    }
  }

  // A pending partial row handed on again: its ten-second timer runs.
  void Recheck() {
    if (partial_.empty()) return;
    std::string text = std::move(partial_);
    partial_.clear();
    Process(text, static_cast<int>(text.size()));
  }

  // The run's end: a last line without a line end is the run's last row.
  void Finish() {
    if (partial_.empty()) return;
    std::string text = std::move(partial_) + "\n";
    partial_.clear();
    Process(text, static_cast<int>(text.size()));
    partial_.clear();
  }

  bool sawOutput() const { return sawOutput_; }
  bool converting() const { return converting_; }
  LastDataLine& lastLine() { return lastLine_; }

 private:
  // A pending partial row goes in front of the new output. The new output is handed on
  // whole, so the rows after the partial row's end are never cut off; only the partial
  // row itself is kept to kScriptCombinedBufferSize characters.
  void HandOn(std::string text, int total) {
    if (!partial_.empty()) {
      std::string joined = std::move(partial_);
      partial_.clear();
      joined.append(text);
      text = std::move(joined);
    }
    Process(text, total);
  }
  void Process(std::string& text, int total) {
    int length = static_cast<int>(text.size());
    text.push_back('\0');
    if (QAVP_ProcessScriptOutput(timed_, text.data(), &partial_, length, total, &recCount_) == 0)
      FILE_ERROR(launch_trace, "*****Error: Failure to process script <%s> output <%s>\n",
                 line_.c_str(), text.c_str());
    if (partial_.size() > kScriptCombinedBufferSize) partial_.resize(kScriptCombinedBufferSize);
  }

  ScriptOutputTarget& rows_;
  ScriptOutputTarget timed_;  // rows_ with its delivery ended at stopAt_
  const std::string& line_;
  std::string codepage_;
  const ProcessEntry* task_;
  std::chrono::steady_clock::time_point stopAt_;
  std::string partial_;
  int32_t recCount_ = 0;
  bool converting_ = false;
  bool sawOutput_ = false;
  LastDataLine lastLine_;
};

bool GroupGone(pid_t group) { return kill(-group, 0) != 0 && errno == ESRCH; }

// Ends what is left of a run that overran its time-out or met a stop: its whole process
// group gets SIGTERM, five checks of 200 ms to go, then SIGKILL. The child is reaped.
void EndRunGroup(pid_t pid, const std::string& line) {
  FILE_ERROR(launch_trace, "Ending process group %d of script <%s>\n", static_cast<int>(pid),
             line.c_str());
  int error = 0;
  std::optional<int32_t> exitCode;
  kill(-pid, SIGTERM);
  for (int check = 0; check < kGoneChecks; ++check) {
    std::this_thread::sleep_for(kGoneCheckPause);
    if (!exitCode) exitCode = qfn::PollExitCode(pid, &error);
    if (exitCode && GroupGone(pid)) return;
  }
  if (!GroupGone(pid)) {
    FILE_ERROR(launch_trace,
               "Process group %d of script <%s> did not end on SIGTERM, sending SIGKILL\n",
               static_cast<int>(pid), line.c_str());
    kill(-pid, SIGKILL);
  }
  if (!exitCode) qfn::WaitForExitCode(pid, &error);
}

bool Stopping(const ProcessEntry* task) {
  return task != nullptr && task->ThreadControl == QAVP_SHUTDOWN_PROCESS;
}

std::string CodePageOf(const SourceEntry* source) {
  if (source->pCodepage != nullptr && source->pCodepage[0] != '\0') return source->pCodepage;
  const char* name = ucnv_getDefaultName();
  return name != nullptr ? name : "";
}

}  // namespace

std::vector<std::string> ScriptCommandWords(const SourceEntry* source, std::string* line) {
  const ScriptMonitorEntry* script = source->ScriptMonitorEntry;
  std::string text;
  if (script != nullptr && script->pScriptCmd != nullptr && script->pScriptCmd[0] != '\0')
    text.append(script->pScriptCmd).append(" ");
  std::string path = Text(source->pSourceString);
  if (path.find(' ') != std::string::npos)
    text.append("\"").append(path).append("\"");
  else
    text.append(path);
  if (script != nullptr && script->pScriptArgs != nullptr)
    text.append(" ").append(script->pScriptArgs);
  if (text.size() > kCommandLineMax) text.resize(kCommandLineMax);
  if (line != nullptr) *line = text;
  auto words = qfn::SplitCommandLine(text);
  return words ? std::move(*words) : std::vector<std::string>{};
}

int QAVP_LaunchScript(DP_Anchor* anchor, ProcessEntry* task, SourceEntry* source,
                      ScriptOutputTarget& rows) {
  ScriptMonitorEntry* script = source != nullptr ? source->ScriptMonitorEntry : nullptr;
  if (script == nullptr) {
    FILE_ERROR(launch_trace,
               "*****Error: ScriptMonitorEntry control block not available for SEptr @%p, unable "
               "to launch "
               "script\n",
               static_cast<void*>(source));
    return 0;
  }
  std::string line;
  std::vector<std::string> words = ScriptCommandWords(source, &line);
  if (words.empty()) {
    FILE_ERROR(launch_trace, "*****Error: Command line <%s> cannot be split into words\n",
               line.c_str());
    return 0;
  }
  Pipe input, output, errors;
  if (!input.open()) {
    FILE_ERROR(launch_trace,
               "*****Error: Failure in call to CreatePipe(<stdin>) for script <%s>. Errno %d\n",
               line.c_str(), errno);
    return 0;
  }
  if (!output.open()) {
    FILE_ERROR(launch_trace,
               "*****Error: Failure in call to CreatePipe(<stdout>) for script <%s>. Errno %d\n",
               line.c_str(), errno);
    return 0;
  }
  if (!errors.open()) {
    FILE_ERROR(launch_trace,
               "*****Error: Failure in call to CreatePipe(<stderr>) for script <%s>. Errno %d\n",
               line.c_str(), errno);
    return 0;
  }
  QAVP_ProcessScriptEnvFile(anchor, source);

  qfn::SpawnRequest request;
  request.environment = ChildEnvironment(anchor, source);
  int error = 0;
  request.program = qfn::FindProgram(words.front(), SearchPathOf(request.environment), &error);
  request.argv = std::move(words);
  request.stdinFd = input.read.get();
  request.stdoutFd = output.write.get();
  request.stderrFd = errors.write.get();
  ScriptRunUser runUser = ResolveScriptRunUser(source);
  if (runUser.wanted && !runUser.user) {
    FILE_ERROR(
        launch_trace,
        "*****Error: Failure in call to LogonUser for script <%s> userid <%s>. Errno %d (%s)\n",
        line.c_str(), Text(source->Userid), EPERM, runUser.refusal.c_str());
    return 0;
  }
  request.user = runUser.user;
  script->ScriptStartTime = time(nullptr);
  // The time-out is measured on a steady clock: whole seconds of the wall clock would end a
  // one-second run as soon as the next second begins, however little of it has passed.
  const auto launched = std::chrono::steady_clock::now();
  const auto allowed = std::chrono::seconds(script->ScriptTimeout);
  qfn::SpawnedProcess child;
  if (error == 0) child = qfn::SpawnProcess(request);
  if (error != 0 || child.error != 0) {
    int failure = error != 0 ? error : child.error;
    if (runUser.user)
      FILE_ERROR(launch_trace,
                 "*****Error: Failure in call to CreateProcessAsUser for script <%s> userid <%s>. "
                 "Errno %d\n",
                 line.c_str(), Text(source->Userid), failure);
    else
      FILE_ERROR(launch_trace,
                 "*****Error: Failure in call to CreateProcess for script <%s>. Errno %d\n",
                 line.c_str(), failure);
    return 0;
  }
  const pid_t pid = child.pid;
  output.write.reset();
  input.read.reset();
  errors.write.reset();
  SetLastStamp(script);

  ScriptStderrReader stderrReader(anchor, source, errors.read.get());
  Fd exitWatch(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  OutputReader reader(rows, line, CodePageOf(source), task, launched + allowed);
  std::optional<int32_t> exitCode;
  bool timedOut = false;
  bool outputOpen = true;
  for (;;) {
    reader.Drain(output.read.get());
    reader.Recheck();
    int waitError = 0;
    exitCode = qfn::PollExitCode(pid, &waitError);
    if (exitCode) {
      reader.Drain(output.read.get());  // what it wrote just before it ended
      break;
    }
    pollfd waits[2] = {{outputOpen ? output.read.get() : -1, POLLIN, 0},
                       {exitWatch.get(), POLLIN, 0}};
    if (poll(waits, 2, kPollMilliseconds) > 0 && (waits[0].revents & (POLLHUP | POLLERR)) != 0 &&
        (waits[0].revents & POLLIN) == 0)
      outputOpen = false;  // closed by the child while it runs on: only the exit is waited for
    if (exitWatch.get() < 0 && !outputOpen)
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
    if (Stopping(task)) {
      FILE_ERROR(launch_trace,
                 "Not waiting for script <%s> child process %d to exit, script shutdown is in "
                 "progress...\n",
                 line.c_str(), static_cast<int>(pid));
      break;
    }
    if (std::chrono::steady_clock::now() - launched >= allowed) {
      FILE_ERROR(launch_trace, "***** Child process %d did not exit in the %d seconds allowed\n",
                 static_cast<int>(pid), script->ScriptTimeout);
      // What it wrote during the last wait, for a moment at most.
      reader.StopAt(std::chrono::steady_clock::now() + kLastDrainMax);
      reader.Drain(output.read.get());
      timedOut = true;
      script->TimeoutCount = script->TimeoutCount + 1;
      std::string pidText = std::to_string(pid);
      std::string timeoutText = std::to_string(script->ScriptTimeout);
      QAVP_SendDPlogMessage(anchor, 136, Text(source->pSourceString), pidText.c_str(),
                            timeoutText.c_str(), nullptr, source);
      break;
    }
  }
  reader.Finish();
  if (!timedOut) {
    if (exitCode)
      FILE_DETAIL(launch_trace, "Script <%s> ended with exit code %d\n", line.c_str(), *exitCode);
    if (!reader.sawOutput())
      FILE_DETAIL(launch_trace, "Script <%s> gave no output\n", line.c_str());
  }
  script->ScriptStopTime = time(nullptr);
  bool ended = exitCode.has_value();
  if (ended && *exitCode != 0 && script->LogExitCodes != 0) {
    std::string code = std::to_string(*exitCode);
    QAVP_SendDPlogMessage(anchor, 135, Text(source->pSourceString), code.c_str(), nullptr, nullptr,
                          source);
  }
  input.write.reset();
  output.read.reset();
  if (!exitCode) EndRunGroup(pid, line);
  stderrReader.Finish();
  if (!reader.converting())
    if (const auto& last = reader.lastLine().Finish())
      if (EnvFileData* item = FindItem(script, "PREV_VALUE")) SetItemValue(item, *last);
  return 1;
}

}  // namespace xdpudp
