/*
 * Runs the seeding tool as a child process and ends it if it outlasts its deadline. RunSeedTool
 * opens the log, merges the environment, starts the child in a process group of its own and leaves
 * the waiting to WaitWithin. All waiting goes through SeedClock, so a caller can substitute its
 * own time source. The outcome tells apart a log that could not be created, a tool that did not
 * start, a timeout and a normal end.
 */
#include "svcseed/seed_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "qfn/environment.h"
#include "qfn/owner_only_file.h"
#include "qfn/spawn.h"
#include "svcbase/log.h"

namespace svcseed {

SeedClock SeedClock::Real() {
  // The steady clock is unaffected by changes to the system time, which could otherwise stretch or
  // cut a deadline.
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& values) {
  std::vector<std::string> block = qfn::MergedEnvironment();
  for (const std::string& value : values) {
    // The name keeps its "=", so "SQLLIB=" does not match an entry such as "SQLLIBPATH=x". Each
    // value must contain an "=", since an empty name would match every entry.
    const std::string name = value.substr(0, value.find('=') + 1);
    bool replaced = false;
    for (std::string& entry : block)
      if (entry.compare(0, name.size(), name) == 0) {
        entry = value;
        replaced = true;
      }
    if (!replaced) block.push_back(value);
  }
  return block;
}

bool ValidNodeId(const std::string& nodeId) {
  if (nodeId.empty()) return false;
  // Taken as unsigned char, bytes above 0x7f pass; as signed values they would fall below 0x20 and
  // be refused.
  for (unsigned char c : nodeId)
    if (c == ' ' || c < 0x20 || c == 0x7f) return false;
  return true;
}

bool MakeDirectory(const std::string& directory) {
  struct stat st {};
  if (stat(directory.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // The search starts before the last character, which skips a trailing slash: for "/a/b/" it
  // finds the slash at index 2 and the parent is "/a".
  const size_t slash =
      directory.find_last_of('/', directory.size() > 1 ? directory.size() - 2 : std::string::npos);
  // The parent's result can be ignored, because the mkdir below fails without it. The slash > 0
  // test ends the recursion at the root.
  if (slash != std::string::npos && slash > 0) MakeDirectory(directory.substr(0, slash));
  // EEXIST is accepted in case another process made the entry in the meantime; the final stat
  // confirms that it is a directory.
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True means the process ended by itself and *exitCode holds its code. False comes with *error
// set, to ETIMEDOUT when the deadline passed.
bool WaitWithin(pid_t pid, std::chrono::steady_clock::time_point deadline, const SeedClock& clock,
                int* exitCode, int* error) {
  // Short polls first, so that a quick tool is seen at once; 20 ms at most.
  std::chrono::milliseconds poll{1};
  for (;;) {
    int waitError = 0;
    if (auto code = qfn::PollExitCode(pid, &waitError)) {
      *exitCode = *code;
      *error = waitError;
      return *code >= 0 || waitError == 0;
    }
    // Checked after the poll, so a process that has already ended is reported as ended even if the
    // deadline is over too.
    if (clock.now() >= deadline) break;
    clock.sleep(poll);
    // The pauses run 1, 2, 4, 8, 16 and then 20 ms.
    poll = std::min(poll * 2, std::chrono::milliseconds(20));
  }
  // The negative pid below addresses the whole group. That works because the child was started as
  // the leader of its own group, so helpers it launched there are reached as well.
  svcbase::LogWrite("WaitWithin: process " + std::to_string(pid) +
                    " past its deadline: SIGTERM to its process group\n");
  ::kill(-pid, SIGTERM);
  const auto graceEnd = clock.now() + kSeedToolGrace;
  int waitError = 0;
  while (!qfn::PollExitCode(pid, &waitError)) {
    if (clock.now() >= graceEnd) {
      svcbase::LogWrite("WaitWithin: process " + std::to_string(pid) + " still there: SIGKILL\n");
      ::kill(-pid, SIGKILL);
      // Collects the killed child, which would otherwise remain as a zombie.
      qfn::WaitForExitCode(pid, &waitError);
      break;
    }
    clock.sleep(std::chrono::milliseconds(20));
  }
  // What the group left behind goes too.
  ::kill(-pid, SIGKILL);
  *error = ETIMEDOUT;
  return false;
}

ToolOutcome RunSeedTool(const ToolRun& run, const SeedClock& clock) {
  ToolOutcome outcome;
  const int log = qfn::OpenOwnerOnlyDescriptor(run.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  if (log < 0) {
    // errno is saved before the logging, which could change it.
    outcome.error = errno;
    svcbase::LogWrite("RunSeedTool: the log " + run.logPath + " cannot be created, errno " +
                      std::to_string(outcome.error) + "\n");
    return outcome;
  }
  outcome.logCreated = true;
  qfn::SpawnRequest request;
  request.program = run.program;
  request.argv = run.argv;
  // Both streams use one descriptor and so one file offset; their output lands in the log in the
  // order written.
  request.stdoutFd = log;
  request.stderrFd = log;
  request.environment = ChildEnvironment(run.environment);
  request.workingDirectory = run.workingDirectory;
  request.ownProcessGroup = true;
  const qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ::close(log);
  if (child.error != 0) {
    outcome.error = child.error;
    svcbase::LogWrite("RunSeedTool: " + run.program + " not started, errno " +
                      std::to_string(child.error) + "\n");
    return outcome;
  }
  outcome.started = true;
  const auto deadline = clock.now() + run.timeout;
  if (!WaitWithin(child.pid, deadline, clock, &outcome.exitCode, &outcome.error)) {
    outcome.timedOut = outcome.error == ETIMEDOUT;
    // A run that was cut short also shows exit code 0, so callers must look at timedOut and error
    // before trusting it.
    outcome.exitCode = 0;
    // Opened for appending, so the tool's own output is kept.
    if (std::FILE* append = qfn::OpenOwnerOnly(run.logPath.c_str(), "a")) {
      std::fprintf(append, "\nThe tool did not end within %lld seconds and was ended.\n",
                   static_cast<long long>(run.timeout.count()));
      std::fclose(append);
    }
    svcbase::LogWrite("RunSeedTool: " + run.program + " ended at its deadline of " +
                      std::to_string(run.timeout.count()) + " s\n");
    return outcome;
  }
  outcome.error = 0;
  svcbase::LogWrite("RunSeedTool: exit code " + std::to_string(outcome.exitCode) + "\n");
  return outcome;
}

}  // namespace svcseed
