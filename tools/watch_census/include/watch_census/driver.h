// Running the command-line driver: one child per command, from its argument vector.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "watch_census/report_output.h"

namespace watch_census {

constexpr int kTimeoutCode = 5;
constexpr int kUnknownCode = 99;

// The exit code a wait status stands for: its absolute value, shifted right by eight
// bits when above 99, and at most 99.
int NormaliseStatus(ReportOutput& out, long long status);

// The search path with its empty and relative entries left out.
std::string AbsoluteSearchPath(const std::string& searchPath);

class Driver {
 public:
  // program: the driver's name, found through the absolute entries of PATH.
  Driver(ReportOutput& out, std::string program, std::chrono::milliseconds deadline);

  // Runs the driver with the arguments (each one argument), its standard output to the
  // file outputPath (created or emptied, owner-only) or, when empty, to this process's.
  // The normalised exit code: 0 success, 99 for a driver that cannot be started or
  // ended by a signal, 5 when it outlived the deadline (its process group is ended).
  int executeCommand(const std::vector<std::string>& arguments, const std::string& outputPath);

  const std::string& program() const { return program_; }
  std::string Joined(const std::vector<std::string>& arguments) const;

 private:
  ReportOutput& out_;
  std::string program_;
  std::chrono::milliseconds deadline_;
};

// The deadline of one driver command: WATCH_CENSUS_COMMAND_TIMEOUT seconds.
std::chrono::milliseconds CommandDeadline();

}  // namespace watch_census
