// Runs the switch tool of the agent whose descriptor is the argument, as the service
// manager does: the end-to-end test copies this program into a directory of its own, which
// then is the service manager's own directory.
#include <cstdio>

#include "svcagents/agent_object.h"
#include "svcbase/log.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s descriptor.ini log\n", argv[0]);
    return 2;
  }
  svcbase::TheServiceLog().Open(argv[2]);
  svcagents::CAgentObject agent(argv[1]);
  if (!agent.IsJavaApp()) return 3;
  agent.RunSwitchTool();
  return 0;
}
