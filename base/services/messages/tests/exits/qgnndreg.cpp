// A test stand-in for the deliver-message module: records every line it is
// given in the file named by QBS_UNIVERSAL_RECORD; refuses lines with "FAILME".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int32_t QGNMESG(const char* line) {
  if (const char* path = std::getenv("QBS_UNIVERSAL_RECORD")) {
    if (std::FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", line);
      std::fclose(f);
    }
  }
  return std::strstr(line, "FAILME") ? 1 : 0;
}
