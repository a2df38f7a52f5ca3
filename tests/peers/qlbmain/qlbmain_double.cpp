// The monitoring server's data server program as batch seeding starts it: appends "start
// <pid> <working directory>" and its connection variables to the file QLBMAIN_DOUBLE_RECORD
// names, then with QLBMAIN_DOUBLE_MODE "exit" ends at once, otherwise stays alive until a
// signal ends it (appending "stop <pid>" for SIGTERM).
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern char** environ;

namespace {

volatile sig_atomic_t stopped = 0;
void OnTerm(int) { stopped = 1; }

}  // namespace

int main() {
  const char* record = std::getenv("QLBMAIN_DOUBLE_RECORD");
  const char* mode = std::getenv("QLBMAIN_DOUBLE_MODE");
  char cwd[PATH_MAX] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = 0;
  if (record != nullptr) {
    std::ofstream out(record, std::ios::app);
    out << "start " << getpid() << " " << cwd << "\n";
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (std::strncmp(*entry, "QRP", 3) == 0 || std::strncmp(*entry, "MALVO", 5) == 0)
        out << "env " << *entry << "\n";
  }
  if (mode != nullptr && std::strcmp(mode, "exit") == 0) return 0;
  struct sigaction action {};
  action.sa_handler = OnTerm;
  sigaction(SIGTERM, &action, nullptr);
  while (stopped == 0) pause();
  if (record != nullptr) std::ofstream(record, std::ios::app) << "stop " << getpid() << "\n";
  return 0;
}
