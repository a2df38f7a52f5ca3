/*
 * Splits a counter path from both ends: the machine comes off the front, the counter after the
 * last backslash, and the instance out of what lies between.
 */
#include "src/counter_path.h"

namespace qpdh {

std::optional<CounterPath> ParseCounterPath(std::string_view path) {
  CounterPath parts;
  if (path.substr(0, 2) == "\\\\") {
    size_t end = path.find('\\', 2);
    if (end == std::string_view::npos || end == 2) return std::nullopt;
    parts.machine = std::string(path.substr(2, end - 2));
    path.remove_prefix(end);
  }
  if (path.size() < 2 || path[0] != '\\') return std::nullopt;
  size_t last = path.rfind('\\');
  if (last == 0 || last + 1 >= path.size()) return std::nullopt;
  parts.counter = std::string(path.substr(last + 1));
  std::string_view middle = path.substr(1, last - 1);
  if (!middle.empty() && middle.back() == ')') {
    size_t open = middle.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    parts.instance = std::string(middle.substr(open + 1, middle.size() - open - 2));
    middle = middle.substr(0, open);
  }
  // Checked only after the instance is cut off, so an instance may hold a backslash but the object
  // may not.
  if (middle.empty() || middle.find('\\') != std::string_view::npos) return std::nullopt;
  parts.object = std::string(middle);
  return parts;
}

}  // namespace qpdh
