// The parts of a counter path: [\\machine]\object[(instance)]\counter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qpdh {

struct CounterPath {
  std::string machine;  // empty: this machine
  std::string object;
  std::optional<std::string> instance;  // none: the path has no instance part
  std::string counter;
};

// Nothing when the text is not of that form. The instance is everything between the
// first '(' and the ')' that ends the object part, so it may hold parentheses.
std::optional<CounterPath> ParseCounterPath(std::string_view path);

}  // namespace qpdh
