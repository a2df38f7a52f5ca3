// An agent with the framework's built-in tables only: it connects to the monitoring
// server its settings name and runs until SIGINT or SIGTERM.
#include "qgn/agent_main.h"

int main(int argc, char** argv) {
  Novem_ShutdownOnSignals();
  int status = qgnmain(argc, argv);
  return status == 0 ? 0 : 1;
}
