// A service program for tests: "test_service <service name> [record file]". It hands its
// main routine to the service stand-in's dispatcher under the name, reports running, and
// ends on the stop control, reporting stopped; each step is appended to the record file
// as "start <pid>" and "stop <pid>". It stops by itself after ten minutes, so that a test
// that dies leaves no service running for long.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "qsvc/service_control.h"
#include "qsvc/service_dispatcher.h"

namespace {

constexpr auto kLifetime = std::chrono::minutes(10);

std::string g_name;
std::string g_record;
std::atomic<bool> g_stop{false};

void Record(const char* what) {
  if (g_record.empty()) return;
  if (FILE* out = std::fopen(g_record.c_str(), "a")) {
    std::fprintf(out, "%s %d\n", what, static_cast<int>(getpid()));
    std::fclose(out);
  }
}

void Report(uint32_t state) {
  qsvc::ServiceStatus status;
  status.current_state = state;
  status.controls_accepted = state == qsvc::kRunning ? uint32_t{qsvc::kAcceptStop} : 0u;
  qsvc::SetServiceStatus(status);
}

void Handler(uint32_t control) {
  if (control == qsvc::kControlStop || control == qsvc::kControlShutdown) g_stop = true;
}

void ServiceMain(int, char**) {
  uint32_t error = 0;
  if (!qsvc::RegisterServiceCtrlHandler(g_name, Handler, &error)) return;
  Report(qsvc::kRunning);
  Record("start");
  const auto until = std::chrono::steady_clock::now() + kLifetime;
  while (!g_stop && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Report(qsvc::kStopPending);
  Record("stop");
  Report(qsvc::kStopped);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: test_service <service name> [record file]\n");
    return 2;
  }
  g_name = argv[1];
  if (argc > 2) g_record = argv[2];
  return qsvc::StartServiceCtrlDispatcher(g_name, ServiceMain) == 0 ? 0 : 1;
}
