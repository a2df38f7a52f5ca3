// The command line of the data provider host: whether it runs as a service or as a
// console program, and the instance name it runs under.
#pragma once

#include <optional>
#include <string>

namespace gnxhost {

enum class HostMode {
  kService,  // no argument: started by the service control
  kConsole,  // "TEST" or "_TEST_DATA", any case
  kBadMode,  // any other mode argument: the program ends with status 1
};

struct HostCommandLine {
  HostMode mode = HostMode::kService;
  std::optional<std::string> instance;
};

// Reads the command line without changing it:
//   gnxhost              service mode; the instance comes from the program's file name
//   gnxhost MODE         console mode without instance
//   gnxhost NAME MODE    console mode; the instance NAME only when MODE is exactly "TEST"
HostCommandLine parseHostCommandLine(int argc, const char* const* argv);

// The instance named by a program file "...agent_NAME[.ext]": the text after "agent_"
// (found without regard to case in the file part) up to the next '.'. Nothing when the
// file is not so named or the name is empty.
std::optional<std::string> instanceFromProgramPath(const std::string& program);

}  // namespace gnxhost
