// sekvartool <application value name> [-f]
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "sekvartool/launcher.h"

int main(int argc, char** argv) {
  std::FILE* out = BSS1_GetEnv("WDX_VERBOSE", nullptr) != nullptr ? stdout : nullptr;
  return sekvartool::RunSekvartool(std::vector<std::string>(argv + 1, argv + argc), out);
}
