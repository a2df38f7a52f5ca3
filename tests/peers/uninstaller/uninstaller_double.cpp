// uninstaller_double [arguments...]
//   UNINSTALLER_DOUBLE_RECORD  file that gets the arguments, one a line
//   UNINSTALLER_DOUBLE_KEY     HKEY_LOCAL_MACHINE key removed with all below it; unset: kept
//   UNINSTALLER_DOUBLE_SLEEP   seconds to wait first
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "qreg/registry.h"

int main(int argc, char** argv) {
  if (const char* record = std::getenv("UNINSTALLER_DOUBLE_RECORD")) {
    if (std::FILE* file = std::fopen(record, "a")) {
      for (int i = 1; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
      std::fclose(file);
    }
  }
  if (const char* pause = std::getenv("UNINSTALLER_DOUBLE_SLEEP"))
    sleep(static_cast<unsigned>(std::atoi(pause)));
  if (const char* key = std::getenv("UNINSTALLER_DOUBLE_KEY"))
    return QREG_DeleteTree(QREG_HKEY_LOCAL_MACHINE, key) == QREG_SUCCESS ? 0 : 1;
  return 0;
}
