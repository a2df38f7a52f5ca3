// Attribute files and situations the tool leaves alone.
#pragma once

#include <string>
#include <vector>

#include "watch_census/report_output.h"

namespace watch_census {

// The built-in file patterns, matched case-sensitively anywhere in a file name.
const std::vector<std::string>& BuiltInFileExclusions();

int checkIfFileExcluded(ReportOutput& out, const std::string& fileName);

// 1 when the file's stem (its name up to the first ".") equals one of the ":"-separated
// codes of the exclude string.
int checkIfExcluded(const std::string& fileName, const std::string& exclude);

// The situation names of "situations_exclude.lst".
class SitExclusions {
 public:
  SitExclusions() = default;
  explicit SitExclusions(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  // Reads the file from the current directory; an absent or unreadable file gives none.
  static SitExclusions loadExcludeFile(const std::string& path = "situations_exclude.lst");

  int checkIfSitExcluded(ReportOutput& out, const std::string& name) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace watch_census
