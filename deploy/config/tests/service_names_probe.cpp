// The translator's service reader over one descriptor, for other rooms' end-to-end tests:
// prints "valid" or "invalid", then the service names looked up, one a line.
#include <cstdio>

#include "qplprobe/service_config.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s descriptor.ini\n", argv[0]);
    return 2;
  }
  QPL::ServiceConfig config{QPL::String(argv[1])};
  std::printf("%s\n", config.isValid() ? "valid" : "invalid");
  for (const QPL::String& name : config.serviceNames())
    std::printf("%s\n", static_cast<const char*>(name.c_str()));
  return 0;
}
