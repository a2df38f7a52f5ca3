// One run of the tool: set-up, the attribute files one by one, the summary.
#pragma once

#include <string>
#include <vector>

#include "watch_census/driver.h"
#include "watch_census/exclusions.h"
#include "watch_census/report_output.h"

namespace watch_census {

// What processing one attribute file needs beyond the output and the driver.
struct CensusContext {
  int updateFlag = 0;
  std::string installRoot;
  std::string workDirectory;
  std::string attributeDirectory;
  std::vector<std::string> attributeFiles;
  int procAgentSits = 0;
  SitExclusions sitExclusions;
};

void processAttrFile(ReportOutput& out, Driver& driver, const CensusContext& context,
                     const std::string& fileName);

// The whole program; its exit code.
int RunCensus(int argc, const char* const* argv);

}  // namespace watch_census
