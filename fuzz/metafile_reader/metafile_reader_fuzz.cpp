// The metafile reader over outside text: in-memory metafiles built, read with a buffer of
// the size the second byte picks and closed, the provider type of a text, and attribute
// filter texts on a display or a numeric attribute, and work-file records. The first byte
// picks the reader; the rest is its input.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/attribute_order.h"
#include "xdpudp/entries.h"
#include "xdpudp/filters.h"
#include "xdpudp/metafile_reader.h"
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
    return new World;
  }();
  return *world;
}

void MemoryMetafile(std::string text, uint8_t sizeCode) {
  DP_Anchor* anchor = TheWorld().anchor.get();
  text.insert(0, "&");
  void* handle = QAVP_OpenMetaFile(anchor, text.data(), 1, nullptr);
  if (handle == nullptr) return;
  int size = sizeCode % 64;  // small buffers, down to none
  std::vector<char> record(static_cast<size_t>(size) + 1);
  for (int reads = 0; QAVP_ReadMetaFile(anchor, handle, record.data(), size) != nullptr; ++reads)
    if (strlen(record.data()) >= static_cast<size_t>(size > 0 ? size : 1) || reads > 100000)
      __builtin_trap();  // past the buffer, or no progress
  QAVP_CloseMetaFile(anchor, handle);
  if (anchor->MetaFileRequestArea != nullptr) __builtin_trap();  // made for this text
}

void FilterText(std::string text, uint8_t kind) {
  DP_Anchor* anchor = TheWorld().anchor.get();
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "FUZ", 1, nullptr);
  TableEntry* table =
      QAVP_InitializeTableEntry(application, "T", "P", "60", nullptr, anchor->DPtype);
  SourceEntry* source = table != nullptr ? QAVP_InitializeSourceEntry(anchor, table, "BASE",
                                                                      nullptr, nullptr, nullptr)
                                         : nullptr;
  if (source != nullptr) {
    std::string type = kind & 1 ? "C" : "D";
    QAVP_InitializeAttrEntry(anchor, source, "A", type.data(), kind & 1 ? nullptr : "64", 0, 0,
                             nullptr, text.data());
  }
  if (application != nullptr) QAVP_ReleaseApplResources(anchor, application, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 16384) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  text = text.substr(0, strnlen(text.c_str(), text.size()));
  TheWorld().runtime.Clear();
  switch (data[0] % 4) {
    case 0:
      MemoryMetafile(text, data[1]);
      break;
    case 1: {
      int dpType = -1;
      if (QAVP_GetDPtypeFromMetafile(text.c_str(), 4096, &dpType, 0) == 1 &&
          (dpType < 0 || dpType >= QAVP_DP_TYPES))
        __builtin_trap();
      break;
    }
    case 2:
      FilterText(text, data[1]);
      break;
    case 3: {  // a work-file record: the table's name, a line feed, the record
      size_t end = text.find('\n');
      std::string table = text.substr(0, std::min<size_t>(end, 32));
      int count = 0;
      WorkFileAttr* list = xdpudp::ParseWorkFileRecord(
          end == std::string::npos ? "" : text.c_str() + end + 1, table.c_str(), &count);
      int chained = 0;
      for (WorkFileAttr* a = list; a != nullptr; a = a->pNext) ++chained;
      if (chained != count) __builtin_trap();
      xdpudp::FreeWorkFileAttributes(list);
      break;
    }
  }
  return 0;
}
