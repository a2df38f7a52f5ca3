/*
 * Decides which attribute files and situations are left out, answering 1 for excluded and 0
 * otherwise. File names are tested against built-in patterns and a colon-separated list, situation
 * names against a fixed prefix and the lines of an exclude file.
 */
#include "watch_census/exclusions.h"

#include "watch_census/file_lines.h"

namespace watch_census {

const std::vector<std::string>& BuiltInFileExclusions() {
  // Attribute files of the suite's own components; "qr8.atr" twice because matching is
  // case-sensitive.
  static const std::vector<std::string> kPatterns = {"qop.atr", "qhf.atr", "qpl.atr",
                                                     "qr8.atr", "qwy.atr", "QR8.atr",
                                                     "qwl.atr", "qby.atr", "qby_"};
  return kPatterns;
}

// A pattern matches anywhere in the name, so "qby_" excludes "qby_x.atr" as well as "my_qby_1".
int checkIfFileExcluded(ReportOutput& out, const std::string& fileName) {
  if (fileName.empty()) return 0;
  const auto& patterns = BuiltInFileExclusions();
  for (size_t i = 0; i < patterns.size() && !patterns[i].empty(); ++i) {
    if (fileName.find(patterns[i]) == std::string::npos) continue;
    out.Trace("checkIfFileExcluded: found a file we are supposed to ignore: file[%zu]: [%s]\n", i,
              fileName.c_str());
    return 1;
  }
  return 0;
}

// Compares whole codes with the name up to its first dot: with "qaa:qbb", "qbb.atr" is excluded
// and "qb.atr" is not. Empty codes are passed over.
int checkIfExcluded(const std::string& fileName, const std::string& exclude) {
  if (exclude.empty()) return 0;
  const std::string stem = fileName.substr(0, fileName.find('.'));
  size_t at = 0;
  for (;;) {
    const size_t end = exclude.find(':', at);
    const std::string code =
        exclude.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!code.empty() && code == stem) return 1;
    if (end == std::string::npos) return 0;
    at = end + 1;
  }
}

// An unreadable file gives no lines, which leaves just the prefix rule in force.
SitExclusions SitExclusions::loadExcludeFile(const std::string& path) {
  return SitExclusions(readFileLines(path));
}

int SitExclusions::checkIfSitExcluded(ReportOutput& out, const std::string& name) const {
  static const std::string kGenerated = "DOVIDAZO_";
  // The name must be longer than the prefix; the bare prefix is not excluded here.
  if (name.size() > kGenerated.size() && name.compare(0, kGenerated.size(), kGenerated) == 0)
    return 1;
  // The list ends at its first empty line.
  for (size_t i = 0; i < lines_.size() && !lines_[i].empty(); ++i) {
    if (lines_[i] != name) continue;
    out.Trace("checkIfSitExcluded: found a sit we are supposed to ignore: sit[%zu]: [%s]\n", i,
              name.c_str());
    return 1;
  }
  return 0;
}

}  // namespace watch_census
