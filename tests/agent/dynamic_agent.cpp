// An agent whose loader gives it a dynamic affinity (a name that starts with "%"), as an
// agent product of that kind does; otherwise the plain agent with the built-in tables.
#include <signal.h>

#include <thread>

#include "qgn/agent_main.h"
#include "qgn/node.h"

namespace {
uint32_t LoadDynamicAgent() { return Novem_SetAffinity("%QUENDAL.DYNAMIC") == 0 ? 0 : 1; }
}  // namespace

int main(int argc, char** argv) {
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
  Novem_RegisterAgentLoader(&LoadDynamicAgent);
  return qgnmain(argc, argv) == 0 ? 0 : 1;
}
