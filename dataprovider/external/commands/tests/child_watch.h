// What is left of this process's children, read from /proc.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace commands_test {

struct ChildProcessState {
  int pid;
  char state;  // 'Z' for one that ended and was not reaped
};

inline std::vector<ChildProcessState> ChildrenOfThisProcess() {
  std::vector<ChildProcessState> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // ended meanwhile
    size_t after_name = line.rfind(')');
    if (after_name == std::string::npos || after_name + 2 >= line.size()) continue;
    char state = line[after_name + 2];
    int parent = std::atoi(line.c_str() + after_name + 4);
    if (parent == getpid()) children.push_back({std::stoi(name), state});
  }
  return children;
}

inline int ZombieCount() {
  int count = 0;
  for (const ChildProcessState& child : ChildrenOfThisProcess()) count += child.state == 'Z';
  return count;
}

}  // namespace commands_test
