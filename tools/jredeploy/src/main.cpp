// jredeploy -f1<response file> [-f2<log file>] [-s] [-SMS] [-verbose]
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "jredeploy/deploy.h"

int main(int argc, char** argv) {
  char own[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", own, sizeof own - 1);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return jredeploy::RunJreDeploy(arguments,
                                 length > 0 ? std::string(own, static_cast<size_t>(length)) : "");
}
