// The data model's readers of metafile text: source strings, attribute type and size
// texts, application and table names with their data type and time to live, and the
// token and keyword scans. The first byte picks the reader; the rest is its input, in
// parts split at line feeds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/keywords.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::RecordingRuntime;
using xdpudp::testing::TestAnchor;

// Returns exactly count parts, so callers can index without checking. The last part keeps any
// further line feeds: "a\nb\nc\nd" in 3 parts gives "a", "b" and "c\nd", while "a" gives "a" and
// two empty parts.
std::vector<std::string> Parts(const std::string& text, size_t count) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (parts.size() + 1 < count) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) break;
    parts.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  parts.push_back(text.substr(std::min(from, text.size())));
  while (parts.size() < count) parts.emplace_back();
  return parts;
}

// Lets an empty part stand for an argument that was not given. The pointer borrows from text and
// is valid only while that string lives unchanged.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

struct World {
  RecordingRuntime runtime;
  TestAnchor anchor{QAVP_DP_ASFS};
};

// Built once and never destroyed, so the anchor carries over from one input to the next; whatever
// a reader hangs on it has to be taken off again before the run ends.
World& TheWorld() {
  static World* world = [] {
    qfuzz::SilenceTrace();
    QAV0_InitializeProductSpec(nullptr, 1);
    return new World;
  }();
  return *world;
}

// The kind wraps around the six type names, so 8 picks "FILE". The entry is not released through
// an application, so its string and then the entry itself are freed by hand.
void SourceString(const std::string& text, uint8_t kind) {
  static const char* kTypes[] = {"SOCK", "SNMP", "FILE", "SCRIPT", "ODBC", "TRAP"};
  auto* source = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
  QAVP_AssignSourceString(TheWorld().anchor.get(), nullptr, source, text.c_str(), kTypes[kind % 6]);
  QAV0_FreeStorage(&source->pSourceString);
  QAV0_FreeStorage(&source);
}

// An application with one table and source, whose names, types and sizes come from the
// input, released again.
void Definitions(const std::string& text, uint8_t mode) {
  DP_Anchor* anchor = TheWorld().anchor.get();
  std::vector<std::string> part = Parts(text, 7);
  ApplicationEntry* application =
      QAVP_InitializeApplicationEntry(anchor, OrNull(part[0]), mode & 1, OrNull(part[6]));
  // A refused name falls back to a fixed one, so the table, source and attribute texts of this
  // input still get read.
  if (application == nullptr)
    application = QAVP_InitializeApplicationEntry(anchor, "FUZ", 1, nullptr);
  TableEntry* table = QAVP_InitializeTableEntry(application, OrNull(part[1]), OrNull(part[2]),
                                                OrNull(part[3]), OrNull(part[6]), mode % 10);
  SourceEntry* source = table != nullptr ? QAVP_InitializeSourceEntry(anchor, table, "BASE",
                                                                      nullptr, nullptr, nullptr)
                                         : nullptr;
  if (source != nullptr) {
    // The attribute call takes a writable type text, so it gets a copy; all three rounds share
    // that copy.
    std::string type = part[4];
    // The same name "A" is defined three times, which also takes the reader through repeated
    // attribute names.
    for (int i = 0; i < 3; ++i)
      QAVP_InitializeAttrEntry(anchor, source, "A", type.empty() ? nullptr : type.data(),
                               OrNull(part[5]), i & 1, 0, OrNull(part[6]), nullptr);
  }
  // Runs even when no table or source came about, and keeps applications from piling up on the
  // shared anchor.
  QAVP_ReleaseApplResources(anchor, application, mode & 2);
}

void Scans(const std::string& text) {
  std::vector<std::string> part = Parts(text, 3);
  QAVP_IsLastMetafileToken(part[0].c_str(), part[1].c_str(), OrNull(part[2]));
  QAVP_strstrNoCase(part[0].c_str(), part[1].c_str(), 0);
  std::string filter = part[0];
  char* enumeration = nullptr;
  QAVP_CheckForExtraFilterParms(part[0].c_str(), filter.data(), &enumeration);
  DP_Anchor* anchor = TheWorld().anchor.get();
  // The list is lent to the shared anchor for the duplicate check only and freed below, so the
  // next input starts without it.
  anchor->ApplNameList =
      static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(part[2].size() + 1)));
  memcpy(anchor->ApplNameList, part[2].data(), part[2].size());
  char name[QAVP_APPL_NAME_SIZE] = {};
  QAVP_IsDuplicateApplicationKey(anchor, part[1].c_str(), name);
  QAV0_FreeStorage(&anchor->ApplNameList);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes are needed because the second one is the kind or mode handed to the reader; the text
  // starts after it.
  if (size < 2 || size > 8192) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  text = text.substr(0, strnlen(text.c_str(), text.size()));
  TheWorld().runtime.Clear();
  switch (data[0] % 3) {
    case 0:
      SourceString(text, data[1]);
      break;
    case 1:
      Definitions(text, data[1]);
      break;
    case 2:
      Scans(text);
      break;
  }
  return 0;
}
