// qys_store_credentials <data source> <user id>: stores the data source name and the user
// id and password enciphered where the warehouse proxy reads them. The password comes from
// standard input (one line; not echoed on a terminal), never from the command line, where
// every user of the host could read it.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "qfn/program_usage.h"
#include "qysdb/stored_credentials.h"

namespace {

std::string ReadPassword() {
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    std::fprintf(stderr, "Password: ");
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

}  // namespace

constexpr const char* kUsage =
    "usage: qys_store_credentials <data source> <user id>  (the password on standard input)";

int main(int argc, char** argv) {
  if (argc > 1 && qfn::IsHelpOption(argv[1])) return qfn::PrintUsage(kUsage);
  if (argc > 1 && argv[1][0] == '-')
    return qfn::UnknownOption("qys_store_credentials", argv[1], kUsage);
  if (argc != 3 || *argv[1] == '\0' || *argv[2] == '\0') {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  std::string password = ReadPassword();
  if (password.empty()) {
    std::fprintf(stderr, "qys_store_credentials: no password given\n");
    return 2;
  }
  JQXCode status = JQStoreConnectionParameters(argv[1], argv[2], password);
  password.assign(password.size(), '\0');
  if (status != 0) {
    std::fprintf(stderr, "qys_store_credentials: storing failed, status %u\n", status);
    return 1;
  }
  std::printf("Data source \"%s\" and its user id and password stored enciphered\n", argv[1]);
  return 0;
}
