// Starts the Java application whose descriptor is the first argument, or runs its switch
// tool, as the service manager does; after the switch tool returned it appends "returned"
// to the file the fourth argument names.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "svcagents/java_app_object.h"
#include "svcbase/log.h"

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[3], "start") != 0 && std::strcmp(argv[3], "switch") != 0)) {
    std::fprintf(stderr, "usage: %s descriptor.ini log start|switch [record]\n", argv[0]);
    return 2;
  }
  svcbase::TheServiceLog().Open(argv[2]);
  svcagents::CJavaAppObject application(argv[1], false);
  if (std::strcmp(argv[3], "start") == 0) {
    application.StartService();
    return 0;
  }
  application.RunSwitchTool();
  if (argc > 4) std::ofstream(argv[4], std::ios::app) << "returned\n";
  return 0;
}
