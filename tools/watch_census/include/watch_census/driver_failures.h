// The login test before any work and the explanation of a failed driver command.
#pragma once

#include <string>

#include "watch_census/driver.h"
#include "watch_census/report_output.h"

namespace watch_census {

// Thrown to end the run with its exit code once its messages are out.
struct RunEnded {
  int code;
};

// Returns when the driver is logged in and the server answers; else ends the run (-1).
void testLoginStatus(ReportOutput& out, Driver& driver, const std::string& workDirectory);

// Shows the explanation of the driver's exit codes and ends the run (-1).
[[noreturn]] void errorCodeExit(ReportOutput& out, int code);

}  // namespace watch_census
