// The text of a configuration command: which commands are ones, and their bracketed
// arguments. Kept apart from the commands themselves so that the reader stands alone.
#include <cstring>
#include <string>

#include "gnxhost_host/config_commands.h"
#include "gnxhost_runtime/config_file.h"
#include "qfn/safety.h"

namespace gnxhost {

bool isConfigCommand(const char* command) {
  if (command == nullptr) return false;
  for (const char* word : {"ADDCONFIG", "REMOVECONFIG"}) {
    const size_t n = std::strlen(word);
    if (std::strncmp(command, word, n) == 0 &&
        (command[n] == '\0' || command[n] == ' ' || command[n] == '['))
      return true;
  }
  return false;
}

namespace {

std::string trimmedBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

ConfigCommandArguments readConfigCommandArguments(const std::string& command) {
  ConfigCommandArguments arguments;
  size_t open = command.find('[');
  arguments.has_brackets = open != std::string::npos;
  bool first = true;
  while (open != std::string::npos) {
    const size_t close = command.find(']', open + 1);
    if (close == std::string::npos) break;  // a bracket left open is ignored
    const std::string inside = command.substr(open + 1, close - open - 1);
    if (first) {
      const size_t colon = inside.find(':');
      arguments.section = trimmedBlanks(inside.substr(0, colon));
      if (colon != std::string::npos && colon + 1 < inside.size())
        arguments.section_id = trimmedBlanks(inside.substr(colon + 1));
      first = false;
    } else {
      arguments.entries.push_back(trimmedBlanks(inside));
    }
    open = command.find('[', close + 1);
  }
  return arguments;
}

std::string maskCommandSecrets(const std::string& command) {
  return qfn::MaskSecretEntries(command, "xxx");
}

}  // namespace gnxhost
