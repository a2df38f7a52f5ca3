// The lister's command line: -o<name> writes the listing to a file instead of showing the
// window, -c starts in the parent of the current directory, -? prints the options.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qvrtier {

class CBuildLevelCommandLine {
 public:
  // Every argument after the program's name, in order; help text goes to help.
  void Parse(int argc, const char* const* argv, std::FILE* help);

  // One argument; flag says it began with the switch character, which param no longer
  // holds. Arguments that are no switch, and unknown switches, are ignored.
  void ParseParam(std::string_view param, bool flag, std::FILE* help);

  bool outputMode() const { return outputMode_; }
  const std::string& outputName() const { return outputName_; }
  bool startInParent() const { return startInParent_; }

 private:
  bool outputMode_ = false;
  std::string outputName_;
  bool startInParent_ = false;
};

}  // namespace qvrtier
