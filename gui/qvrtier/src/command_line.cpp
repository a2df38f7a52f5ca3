/*
 * Turns the arguments into settings and prints the option text on request; unknown switches and
 * plain words are passed over.
 */
#include "qvrtier/command_line.h"

namespace qvrtier {

void CBuildLevelCommandLine::Parse(int argc, const char* const* argv, std::FILE* help) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    const bool flag = !argument.empty() && argument.front() == '-';
    ParseParam(flag ? argument.substr(1) : argument, flag, help);
  }
}

void CBuildLevelCommandLine::ParseParam(std::string_view param, bool flag, std::FILE* help) {
  if (!flag || param.empty()) return;
  switch (param.front()) {
    case 'o':
    case 'O':
      outputMode_ = true;
      // The name is what is joined to the letter: "-oout.txt" gives "out.txt", a bare "-o" an
      // empty name, and a later -o replaces an earlier one.
      outputName_ = std::string(param.substr(1));
      break;
    case 'c':
    case 'C':
      startInParent_ = true;
      break;
    case '?':
      std::fputs("  Options:  \n", help);
      std::fputs("  -o  Output name for Vantor File\n", help);
      std::fflush(help);
      break;
    default:
      break;
  }
}

}  // namespace qvrtier
