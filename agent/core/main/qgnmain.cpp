// An agent with the framework's built-in tables only: it connects to the monitoring
// server its settings name and runs until SIGINT or SIGTERM.
#include <signal.h>

#include <thread>

#include "qgn/agent_main.h"

int main(int argc, char** argv) {
  // The signals are taken by a thread of their own, which shuts the agent down.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int which = 0;
    sigwait(&signals, &which);
    Novem_Shutdown(0);
  }).detach();
  int status = qgnmain(argc, argv);
  return status == 0 ? 0 : 1;
}
