// The console tool as application-support seeding sees it (no monitoring server exists
// here). Run as "qlbtool <seed file> <node>", it
//   - appends one record to the file QLBTOOL_DOUBLE_RECORD names: its arguments, working
//     directory and the environment entries of the suite's connection and library
//     variables (QRP*, QTR*, MALVO*, JQ_*, SQLLIB, QLB*);
//   - reads the seed file from "sqllib/" or "SQLLIB/" of its working directory and follows
//     the directives of its lines that begin with "--@ ":
//       out <text>    writes the text and a line end to standard output,
//       long <n> <c>  writes n characters c and a line end,
//       sleep <s>     sleeps s seconds,
//       ignore-term   ignores SIGTERM from here on,
//       exit <n>      ends with exit status n (0 at the end of the file).
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

extern char** environ;

namespace {

bool Recorded(const char* entry) {
  for (const char* prefix : {"QRP", "QTR", "MALVO", "JQ_", "SQLLIB=", "QLB"})
    if (std::strncmp(entry, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

void Record(int argc, char** argv) {
  const char* path = std::getenv("QLBTOOL_DOUBLE_RECORD");
  if (path == nullptr) return;
  std::ofstream out(path, std::ios::app);
  char cwd[PATH_MAX] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = 0;
  out << "run\n";
  for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << "\n";
  out << "cwd " << cwd << "\n";
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (Recorded(*entry)) out << "env " << *entry << "\n";
  out << "end\n";
}

}  // namespace

int main(int argc, char** argv) {
  Record(argc, argv);
  if (argc < 2) return 2;
  std::ifstream seed(std::string("sqllib/") + argv[1]);
  if (!seed) seed.open(std::string("SQLLIB/") + argv[1]);
  std::string line;
  while (std::getline(seed, line)) {
    if (line.rfind("--@ ", 0) != 0) continue;
    const std::string directive = line.substr(4);
    const std::string word = directive.substr(0, directive.find(' '));
    const std::string rest =
        directive.find(' ') == std::string::npos ? "" : directive.substr(directive.find(' ') + 1);
    if (word == "out") {
      std::cout << rest << "\n" << std::flush;
    } else if (word == "long") {
      const long count = std::strtol(rest.c_str(), nullptr, 10);
      const char c = rest.find(' ') != std::string::npos ? rest[rest.find(' ') + 1] : 'x';
      std::cout << std::string(static_cast<size_t>(count), c) << "\n" << std::flush;
    } else if (word == "sleep") {
      sleep(static_cast<unsigned>(std::strtoul(rest.c_str(), nullptr, 10)));
    } else if (word == "ignore-term") {
      signal(SIGTERM, SIG_IGN);
    } else if (word == "exit") {
      return static_cast<int>(std::strtol(rest.c_str(), nullptr, 10));
    }
  }
  return 0;
}
