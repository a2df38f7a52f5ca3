// The outside tools the service manager's benchmarks compare with: found on PATH and run
// to their end.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "qfn/spawn.h"

namespace bench_servicemanager {

// The tool's path on PATH; empty when it is missing.
inline std::string Tool(const char* name) {
  int error = 0;
  const char* path = std::getenv("PATH");
  return qfn::FindProgram(name, path == nullptr ? "/usr/bin:/bin" : path, &error);
}

// Runs words[0] with the words as its arguments; true when it exited with 0.
inline bool RunTool(const std::vector<std::string>& words) {
  qfn::SpawnRequest request;
  request.program = words[0];
  request.argv = words;
  const qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) return false;
  int error = 0;
  return qfn::WaitForExitCode(child.pid, &error) == 0;
}

}  // namespace bench_servicemanager
