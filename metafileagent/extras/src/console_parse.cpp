// The console's command parsing: the rest of a datagram begins one past the command word
// counted from the start of the text, as the operator's tool writes it.
#include "console_parse.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "xdpudp/console_commands.h"

namespace qavengine {
namespace {

bool QuotesCount(const std::string& word) {
  for (const char* quoted : {"CHECK", "DELETE", "IMPORT", "REFRESH", "SHOW"})
    if (strcasecmp(word.c_str(), quoted) == 0) return true;
  return false;
}

// The next blank-delimited word at text, cut in place after it; null when only blanks
// are left.
char* NextWord(char* text) {
  char* begin = text + strspn(text, " ");
  if (*begin == '\0') return nullptr;
  char* end = begin + strcspn(begin, " ");
  *end = '\0';
  return begin;
}

}  // namespace

ConsoleCommand ParseConsoleCommand(const std::string& line) {
  std::vector<char> buffer(line.c_str(), line.c_str() + strlen(line.c_str()) + 1);
  char* text = buffer.data();
  size_t length = buffer.size() - 1;
  ConsoleCommand command;
  if (strchr(text, ' ') == nullptr) {
    command.word = text;
  } else {
    char* word = NextWord(text);
    command.word = word != nullptr ? word : "";
    // There is a blank, so one past the word is still inside the text.
    size_t restAt = command.word.size() + 1;
    char* rest = text + (restAt <= length ? restAt : length);
    if (*rest != '\0') {
      char* open = strchr(rest, '\'');
      char* close = open != nullptr ? strchr(open + 1, '\'') : nullptr;
      if (close != nullptr && QuotesCount(command.word)) {
        command.hasParameter = true;
        command.parameter.assign(open + 1, close);
      } else if (char* parameter = NextWord(rest); parameter != nullptr) {
        command.hasParameter = true;
        command.parameter = parameter;
      }
    }
  }
  command.number = QAVP_ValidateConsoleCommand(command.word.data());
  return command;
}

}  // namespace qavengine
