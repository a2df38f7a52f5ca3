// A console command datagram taken apart: the command word, its parameter and the
// command's number.
#pragma once

#include <string>

namespace qavengine {

struct ConsoleCommand {
  std::string word;  // upper case
  bool hasParameter = false;
  std::string parameter;
  int number = 19;  // the command table's number; 19 for no command
};

// The command word is the first blank-delimited word; its parameter the next word of
// the rest, or, for CHECK, DELETE, IMPORT, REFRESH and SHOW, the text between two single
// quotes of the rest, blanks included. text is the datagram's text up to its NUL.
ConsoleCommand ParseConsoleCommand(const std::string& text);

}  // namespace qavengine
