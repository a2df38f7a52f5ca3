// The environment block of a child process: the caller's environment with the product's
// directories in front of the search path, the caller's overrides, and trace settings
// that send the child's trace to a log file of its own.
#pragma once

#include <string>
#include <vector>

namespace QPL::detail {

// NAME=value entries, in the order the child receives them.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides);

}  // namespace QPL::detail
