/*
 * Finds this process's descendants by turning the parent links in /proc into a map of children and
 * walking it down from its own pid, while other processes may come and go.
 */
#include "process_tree.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace qbench {
namespace {

// A process's parent, from /proc/<pid>/stat (after the name, which may hold spaces and
// parentheses): 0 when it is gone.
pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // For "12 (a) b) S 7", cutting at the last ')' leaves " S 7": state S, parent 7.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

}  // namespace

std::vector<pid_t> NumberedEntries(const std::string& directory) {
  std::vector<pid_t> numbers;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return numbers;
  while (dirent* entry = readdir(listing)) {
    char* end = nullptr;
    long number = std::strtol(entry->d_name, &end, 10);
    if (number > 0 && *end == '\0') numbers.push_back(static_cast<pid_t>(number));
  }
  closedir(listing);
  return numbers;
}

std::vector<pid_t> ProcessTree() {
  std::multimap<pid_t, pid_t> children;
  // A process that ended since the listing is filed under parent 0, which the walk below never
  // looks up.
  for (pid_t pid : NumberedEntries("/proc")) children.emplace(ParentOf(pid), pid);
  std::vector<pid_t> tree = {getpid()};
  // The size is read anew each turn because the loop extends the tree: with 11 and 12 under 10,
  // and 13 under 11, it becomes 10, 11, 12, 13.
  for (size_t next = 0; next < tree.size(); ++next) {
    auto [first, last] = children.equal_range(tree[next]);
    for (auto child = first; child != last; ++child) tree.push_back(child->second);
  }
  return tree;
}

std::string ProcessName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace qbench
