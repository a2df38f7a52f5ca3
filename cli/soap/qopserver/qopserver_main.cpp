// The web-services engine's program. Without arguments it runs the engine as the service
// "QuendalWebServer" (SIGTERM or SIGINT stops it); -test runs test mode in the foreground,
// stopped the same way.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "qfn/program_usage.h"
#include "qsoap/engine.h"
#include "qwb/status.h"

namespace {

QOP_StartBlock block;

// Waits for SIGTERM or SIGINT on a thread of its own and stops the engine from there.
void StopOnSignal(sigset_t signals) {
  int received = 0;
  sigwait(&signals, &received);
  qopstop(&block);
}

constexpr const char* kUsage =
    "usage: qopserver          run the web-services engine as a service\n"
    "       qopserver -test    run it in the foreground until SIGINT or SIGTERM\n"
    "It serves on the process's HTTP listener (the http keyword of QTR_TRANSPORT).";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && qfn::IsHelpOption(argv[1])) return qfn::PrintUsage(kUsage);
  if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "-test") != 0))
    return qfn::UnknownOption("qopserver", argv[argc - 1], kUsage);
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
  const int status = qopstart(&block);
  if (status == 0) return 0;
  if (status == static_cast<int>(QWB1_STC_UNAVAILABLE))
    return qfn::Failure("qopserver",
                        "no HTTP server to serve on: the process has no HTTP listener (the http "
                        "keyword of QTR_TRANSPORT is 0 or its port cannot be had)");
  if (status == kNoHubServed) return qfn::Failure("qopserver", "no hub to serve");
  char text[64];
  std::snprintf(text, sizeof text, "no hub could be served (status 0x%X)",
                static_cast<unsigned>(status));
  return qfn::Failure("qopserver", text);
}
