// The web-services engine's program. Without arguments it runs the engine as the service
// "QuendalWebServer" (SIGTERM or SIGINT stops it); -test runs test mode in the foreground,
// stopped the same way.
#include <signal.h>

#include <cstring>
#include <thread>

#include "qsoap/engine.h"

namespace {

QOP_StartBlock block;

// Waits for SIGTERM or SIGINT on a thread of its own and stops the engine from there.
void StopOnSignal(sigset_t signals) {
  int received = 0;
  sigwait(&signals, &received);
  qopstop(&block);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "-test") != 0) {
    std::fprintf(stderr, "usage: qopserver [-test]\n");
    return 2;
  }
  if (argc == 1) return qopstart(&block);
  block.parameterCount = 1;
  std::strncpy(block.parameter, "test", sizeof block.parameter - 1);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread stopper(StopOnSignal, signals);
  stopper.detach();
  qopstart(&block);
  return 0;
}
