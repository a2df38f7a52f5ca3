// A service of the service stand-in whose only job is to be started and stopped: it
// appends "start <ns>" to its record file when its program starts and "stop <ns>" when
// the stop control arrives, the times on the host's monotonic clock, so that a test can
// read the order in which several services were started and stopped.
//
//   test_service <service name> <record file> [mode]
//
// Modes: "run" (the default) reports running at once; "fail" ends without ever running;
// "fail-once" fails its first start (while the record file is still empty) and runs on
// every later one; "pending" stays start pending until it is stopped; "stop-twice" ignores its
// first stop control. A service runs at most ten minutes.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "qsvc/service_dispatcher.h"

namespace {

std::string serviceName;
std::string recordFile;
std::string mode = "run";
std::atomic<bool> stopRequested{false};
std::atomic<int> stopControls{0};

long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void Record(const char* event) {
  // One write of one line, so that the reader never sees half of it.
  std::string line = std::string(event) + " " + std::to_string(MonotonicNanoseconds()) + "\n";
  int fd = open(recordFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

bool StartedBefore() {
  std::ifstream in(recordFile);
  return in.peek() != std::ifstream::traits_type::eof();
}

void Report(uint32_t state, uint32_t exitCode = 0) {
  qsvc::ServiceStatus status;
  status.current_state = state;
  status.controls_accepted = state == qsvc::kRunning ? uint32_t{qsvc::kAcceptStop} : 0u;
  status.win32_exit_code = exitCode;
  qsvc::SetServiceStatus(status);
}

void OnControl(uint32_t control) {
  if (control != qsvc::kControlStop && control != qsvc::kControlShutdown) return;
  if (++stopControls == 1 && mode == "stop-twice") return;
  stopRequested = true;
}

void ServiceMain(int /*argc*/, char** /*argv*/) {
  uint32_t error = 0;
  if (!qsvc::RegisterServiceCtrlHandler(serviceName, &OnControl, &error)) return;
  const bool fail = mode == "fail" || (mode == "fail-once" && !StartedBefore());
  Record(fail ? "failed" : "start");
  if (fail) {
    Report(qsvc::kStopped, 1064);
    return;
  }
  Report(mode == "pending" ? qsvc::kStartPending : qsvc::kRunning);
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!stopRequested && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Record("stop");
  Report(qsvc::kStopped);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: test_service <service name> <record file> [mode]\n");
    return 2;
  }
  serviceName = argv[1];
  recordFile = argv[2];
  if (argc > 3) mode = argv[3];
  return qsvc::StartServiceCtrlDispatcher(serviceName, &ServiceMain) == 0 ? 0 : 1;
}
