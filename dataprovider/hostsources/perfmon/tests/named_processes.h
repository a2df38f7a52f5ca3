// Processes with command names of their own, for the performance counter tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace gnxhost::perfmon_test {

// Processes running program (sleep by default) under a command name of their own.
class NamedProcesses {
 public:
  NamedProcesses(const std::string& name, int count, const std::string& target = "/bin/sleep",
                 std::vector<std::string> arguments = {"60"}) {
    std::string dir = qtest::NamedDirectory("programs_" + name, true);
    std::string program = dir + "/" + name;
    std::filesystem::create_symlink(target, program);
    for (int i = 0; i < count; ++i) {
      std::vector<std::string> argv = {program};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      children_.push_back(std::make_unique<qtest::ChildProcess>(argv));
    }
    // The kernel gives each its command name at exec, which a loaded machine may put off
    // for a while after the fork.
    const std::string comm = name.substr(0, 15);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const auto& child : children_) {
      while (child->started() && CommandName(child->pid()) != comm &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  bool started() const {
    for (const auto& child : children_)
      if (!child->started()) return false;
    return true;
  }
  qtest::ChildProcess& operator[](size_t i) { return *children_[i]; }
  static std::string CommandName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string comm;
    std::getline(in, comm);
    return comm;
  }
  size_t size() const { return children_.size(); }

 private:
  std::vector<std::unique_ptr<qtest::ChildProcess>> children_;
};

}  // namespace gnxhost::perfmon_test
