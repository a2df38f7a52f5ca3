// Parses its own command line as the service manager does, prints what it recorded on
// one line ("actions <n>... user <set|none> password <set|none>"), then waits until its
// standard input closes, so that a test can read its /proc/<pid>/cmdline meanwhile.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "svcagents/command_line_info.h"

int main(int argc, char** argv) {
  svcbase::CQvrConfigApp app;
  svcagents::CQvrCommandLineInfo info(app);
  info.ParseCommandLine(argc, argv);
  std::string line = "actions";
  for (int32_t action : info.actions) line += " " + std::to_string(action);
  line += std::string(" user ") + (info.warehouseUser.empty() ? "none" : "set");
  line += std::string(" password ") + (info.warehousePassword.empty() ? "none" : "set");
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  char byte = 0;
  while (read(0, &byte, 1) > 0) {
  }
  return 0;
}
