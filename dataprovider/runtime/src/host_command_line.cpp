#include "gnxhost_runtime/host_command_line.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace gnxhost {

namespace {

bool isConsoleMode(const char* argument) {
  return strcasecmp(argument, "TEST") == 0 || strcasecmp(argument, "_TEST_DATA") == 0;
}

}  // namespace

std::optional<std::string> instanceFromProgramPath(const std::string& program) {
  std::string lower = program;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t file = lower.rfind('/');
  file = file == std::string::npos ? 0 : file + 1;
  size_t found = lower.find("agent_", file);
  if (found == std::string::npos) return std::nullopt;
  size_t start = program.find('_', found) + 1;
  size_t end = program.find('.', start);
  std::string name = program.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (name.empty()) return std::nullopt;
  return name;
}

HostCommandLine parseHostCommandLine(int argc, const char* const* argv) {
  HostCommandLine line;
  if (argc <= 1) {
    line.mode = HostMode::kService;
    if (argc == 1 && argv[0] != nullptr) line.instance = instanceFromProgramPath(argv[0]);
    return line;
  }
  const char* mode = argc >= 3 ? argv[2] : argv[1];
  line.mode = isConsoleMode(mode) ? HostMode::kConsole : HostMode::kBadMode;
  if (argc > 2 && std::strcmp(argv[2], "TEST") == 0) line.instance = argv[1];
  return line;
}

}  // namespace gnxhost
