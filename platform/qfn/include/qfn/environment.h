// The merged environment handed to child processes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qfn {

// "NAME=value" texts of the merged environment: the process environment, then the names
// the environment files add, with the values given to BSS1_PutEnv in place of (or added
// to) either. Each name appears once. Settings stored enciphered (qfn::NoteEnciphered) are
// left out unless the command the environment is for names them.
std::vector<std::string> MergedEnvironment(std::string_view command = {});

// A NUL-terminated array of "NAME=value" pointers over its own copies, for execve and
// posix_spawn. Build it before fork: building allocates.
class EnvironmentBlock {
 public:
  explicit EnvironmentBlock(std::string_view command = {});
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace qfn
