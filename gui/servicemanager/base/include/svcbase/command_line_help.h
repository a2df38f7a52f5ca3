// The text of the command-line help (dialog 182): the heading and each option with its
// meaning, from the program's strings, with "\r\n" line ends as the strings hold them.
#pragma once

#include <string>

namespace svcbase {

std::string CommandLineHelpText();

// The same text with "\n" line ends, for a terminal.
std::string CommandLineHelpLines();

}  // namespace svcbase
