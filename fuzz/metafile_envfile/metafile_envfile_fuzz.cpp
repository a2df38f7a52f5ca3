// Environment files from outside read into a script source's list through
// QAVP_ProcessScriptEnvFile, read twice (the second time over the list of the first).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qfuzz/silent_trace.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/script_variables.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::RecordingRuntime;
using xdpudp::testing::TestAnchor;

struct World {
  World() {
    anchor->ScriptManagementBlock =
        static_cast<ScriptManagementBlock*>(QAV0_GetStorage(sizeof(ScriptManagementBlock)));
    const char* root = getenv("QUENDAL_TEST_ROOT");  // the replay test's own directory
    std::string directory = root != nullptr && *root != '\0' ? root : "/tmp";
    std::filesystem::create_directories(directory);
    std::string pattern = directory + "/qfuzz-envfile-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    path = pattern;
    std::string text =
        "&ENVFUZZ\n//APPL ENVFUZZ\n//NAME T1 P 60\n//SOURCE SCRIPT /bin/sh /opt/x.sh "
        "\"-a\" USER=fuzz ENVFILE=" +
        path + "\n//ATTRIBUTES\nA D 8\n";
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor.get(), text.c_str(), -1, 0, nullptr, nullptr, 1);
    source = application != nullptr ? application->pTE->pSE : nullptr;
  }
  RecordingRuntime runtime;
  TestAnchor anchor{QAVP_DP_SCRP, 1};  // inside a host: no console message per read
  std::string path;
  SourceEntry* source = nullptr;
};

World& TheWorld() {
  static World* world = [] {
    qfuzz::SilenceTrace();
    QAV0_InitializeProductSpec(nullptr, 1);
    return new World;
  }();
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  World& world = TheWorld();
  if (world.source == nullptr) __builtin_trap();
  FILE* file = fopen(world.path.c_str(), "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  ScriptMonitorEntry* script = world.source->ScriptMonitorEntry;
  for (int pass = 0; pass < 2; ++pass) {
    script->EnvFileSize = -1;  // read the file whatever its time
    QAVP_ProcessScriptEnvFile(world.anchor.get(), world.source);
    QAVP_IncrementRuncount(world.anchor.get(), world.source, nullptr);
  }
  return 0;
}
