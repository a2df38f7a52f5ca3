// A side of a pipe in a process of its own, for the tests:
//   monitor NAME SECONDS  monitors the pipe NAME of the current directory; exits 0 once
//                         "SHUTDOWN" has called its entry, 3 when none came in time;
//   send NAME MESSAGE     sends the message; exits with the send's status.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "qbsmem/malvomsg.h"

namespace {

std::atomic<bool> ended{false};
void End(void*) { ended = true; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  if (std::string(argv[1]) == "send") return MALVOMSG_Send(argv[2], 256, argv[3]);
  if (std::string(argv[1]) != "monitor") return 2;
  ++argv;
  static const MALVOMSG_Entry table[] = {{"SHUTDOWN", &End, nullptr}, {nullptr, nullptr, nullptr}};
  if (MALVOMSG_MonitorPipe(argv[1], 256, table) != MALVOMSG_OK) return 4;
  std::printf("monitoring\n");
  std::fflush(stdout);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  while (!ended && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::printf(ended ? "ended\n" : "still running\n");
  std::fflush(stdout);
  // A normal exit: the process block shuts the pipe and joins its monitor thread.
  return ended ? 0 : 3;
}
