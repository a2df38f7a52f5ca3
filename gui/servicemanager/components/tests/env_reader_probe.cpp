// Prints each named setting as the suite's programs read it (the process environment, the
// file QFN_ENVFILE names, the program's own file), one "NAME=value" line each.
#include <cstdio>

#include "qfn/bss1.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("%s=%s\n", argv[i], BSS1_GetEnv(argv[i], "<unset>"));
  return 0;
}
