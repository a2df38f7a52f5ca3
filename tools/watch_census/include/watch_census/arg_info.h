// The tool's command line.
#pragma once

#include <optional>
#include <string>

#include "watch_census/report_output.h"

namespace watch_census {

struct ArgInfo {
  int updateFlag = 0;
  std::string exclude;
  int useLocalFiles = 0;
  int reportFlag = 0;
  int procAgentSits = 0;
  std::string localAttrFilesDir;
};

struct ParsedArgs {
  ArgInfo argInfo;
  std::optional<std::string> notUnderstood;  // the first argument that is no option
};

// Options match exactly, from argv[1] on; an option taking a value consumes the next
// argument when there is one and is otherwise ignored.
ParsedArgs ParseArgs(int argc, const char* const* argv);

void ShowUsage(ReportOutput& out);

}  // namespace watch_census
