// Stands in for a service's program: writes its working directory, arguments and
// environment, a line each, to the file argv[1], then waits until a signal ends it (at most
// a minute). With "ignore-stop" as argv[2] the stop signal is ignored.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (argc > 2 && std::strcmp(argv[2], "ignore-stop") == 0) signal(SIGTERM, SIG_IGN);
  {
    std::ofstream out(argv[1]);
    char here[PATH_MAX] = {};
    out << "cwd=" << (getcwd(here, sizeof here) != nullptr ? here : "") << "\n";
    for (int i = 2; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    for (char** entry = environ; *entry != nullptr; ++entry) out << "env=" << *entry << "\n";
  }
  for (int second = 0; second < 60; ++second) sleep(1);
  return 0;
}
