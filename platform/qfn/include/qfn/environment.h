// The merged environment handed to child processes.
#pragma once

#include <string>
#include <vector>

namespace qfn {

// "NAME=value" texts of the merged environment: the process environment, then the names
// the environment files add, with the values given to BSS1_PutEnv in place of (or added
// to) either. Each name appears once.
std::vector<std::string> MergedEnvironment();

// A NUL-terminated array of "NAME=value" pointers over its own copies, for execve and
// posix_spawn. Build it before fork: building allocates.
class EnvironmentBlock {
 public:
  EnvironmentBlock();
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace qfn
