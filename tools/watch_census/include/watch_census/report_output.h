// The tool's two output channels: results messages (standard output and the results file)
// and the trace log. Each message is formatted once and written as the text it became.
#pragma once

#include <cstdarg>
#include <string>

namespace watch_census {

class ReportOutput {
 public:
  // The install root the results file and the trace log lie below; until it is known (and
  // when QUENDAL_HOME is missing) messages reach standard output only and nothing is traced.
  void SetInstallRoot(const std::string& root);
  // Fixes the results file's name: the name, "_", the local time stamp, ".txt".
  void SetResultsName(const std::string& name);

  void Show(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ShowText(const std::string& text);
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Entry(const char* routine) { Trace("ENTRY: %s\n", routine); }
  void Exit(const char* routine) { Trace("EXIT: %s\n", routine); }

  const std::string& resultsPath() const { return resultsPath_; }
  const std::string& tracePath() const { return tracePath_; }

 private:
  std::string tracePath_;
  std::string logsDirectory_;
  std::string resultsPath_;
};

std::string Format(const char* format, va_list arguments);

}  // namespace watch_census
