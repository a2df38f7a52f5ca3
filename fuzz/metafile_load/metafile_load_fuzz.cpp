// Metafile texts from outside handed to the load door QAVP_LoadMetafile on a FILE anchor:
// the temporary metafile, the compile and the provider check; an application it leaves
// is released again, and nothing may stay in the private directory.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qfuzz/silent_trace.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::RecordingRuntime;
using xdpudp::testing::TestAnchor;

struct World {
  World() {
    const char* root = getenv("QUENDAL_TEST_ROOT");  // the replay test's own directory
    std::string directory = root != nullptr && *root != '\0' ? root : "/tmp";
    std::filesystem::create_directories(directory);
    std::string pattern = directory + "/qfuzz-load-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) work = pattern;
    std::string setting = "QAV_WORK_PATH=" + work;
    QAV0_PutEnv(setting.c_str());
  }
  RecordingRuntime runtime;
  TestAnchor anchor{QAVP_DP_FILE};
  std::string work;
};

World& TheWorld() {
  static World* world = [] {
    qfuzz::SilenceTrace();
    QAV0_InitializeProductSpec(nullptr, 1);
    QAVP_DetermineMaxAttributesPerGroup();
    return new World;
  }();
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  World& world = TheWorld();
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text = text.substr(0, text.find('\0'));
  world.runtime.Clear();
  DP_Anchor* block = world.anchor.get();
  // The first byte moves the length the caller claims, which sizes the record buffer.
  int length = static_cast<int>(text.size()) + 1 + data[0] * 64;
  QAVP_LoadMetafile(&block, text.c_str(), length);
  while (world.anchor->pFirstAE != nullptr)
    QAVP_ReleaseApplResources(world.anchor.get(), world.anchor->pFirstAE, 1);
  std::error_code error;
  if (!std::filesystem::is_empty(world.work + "/tmpmdl", error) && !error) __builtin_trap();
  return 0;
}
