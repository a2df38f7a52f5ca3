// One run of the console tool on a seed file: its argument vector, working directory and
// environment block (the host's merged environment with the run's values in place; the
// host's own environment is never changed), standard output and error into a seed log
// made owner-only, and a total deadline after which its process group is ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "qfn/settings.h"

namespace svcseed {

inline constexpr qfn::IntSetting kSeedToolTimeout{
    "SVCPANEL_SEED_TOOL_TIMEOUT", 3600, 60, 86400,
    "seconds one console tool run on a seed file may take before its process group is ended"};

// Seconds between the SIGTERM of a run past its deadline and its SIGKILL.
inline constexpr std::chrono::seconds kSeedToolGrace{10};

// The clock the waits of a seeding run go by; tests give their own.
struct SeedClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  static SeedClock Real();
};

// The host's merged environment with each "NAME=value" of values in place of its name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& values);

// A node id the tool may be handed: not empty, no blank and no control character.
bool ValidNodeId(const std::string& nodeId);

struct ToolRun {
  std::string program;  // the tool's path
  std::vector<std::string> argv;
  std::string workingDirectory;
  std::vector<std::string> environment;  // "NAME=value" set for the child alone
  std::string logPath;
  std::chrono::seconds timeout{3600};
};

struct ToolOutcome {
  bool logCreated = false;
  bool started = false;
  bool timedOut = false;
  int exitCode = 0;
  int error = 0;  // the system error of the log, the start or the wait
};

// Creates the log anew (owner-only; a link, FIFO or device at the name is refused), starts
// the tool with its output there, and waits for it until the deadline: then SIGTERM to its
// process group, SIGKILL kSeedToolGrace later, and a line in the log.
ToolOutcome RunSeedTool(const ToolRun& run, const SeedClock& clock);

// Waits for a child until the deadline of the clock, then ends its process group as
// above; the exit code, or nothing when it was ended.
bool WaitWithin(pid_t pid, std::chrono::steady_clock::time_point deadline, const SeedClock& clock,
                int* exitCode, int* error);

// Makes directory and its missing parents (0700 for the new ones); true when it is one.
bool MakeDirectory(const std::string& directory);

}  // namespace svcseed
