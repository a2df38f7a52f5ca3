// Whole metafiles from outside, in the in-memory form, compiled in validation mode on an
// ASFS anchor; every application built is released again.
#include <cstdint>
#include <cstring>
#include <string>

#include "qfuzz/silent_trace.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"

namespace {

using xdpudp::testing::RecordingRuntime;
using xdpudp::testing::TestAnchor;

struct World {
  RecordingRuntime runtime;
  TestAnchor anchor{QAVP_DP_ASFS};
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
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text = "&FUZZ\n" + text.substr(0, strnlen(text.c_str(), text.size()));
  World& world = TheWorld();
  world.runtime.Clear();
  int reason = 0, defined = 0;
  ApplicationEntry* application = QAVP_ConstructApplDataModel(
      world.anchor.get(), text.c_str(), -1, data[0] & 1 ? 1 : 0, &reason, &defined, data[0] & 2);
  if (application != nullptr) QAVP_ReleaseApplResources(world.anchor.get(), application, 1);
  if (world.anchor->pFirstAE != nullptr) __builtin_trap();  // nothing left behind
  return 0;
}
