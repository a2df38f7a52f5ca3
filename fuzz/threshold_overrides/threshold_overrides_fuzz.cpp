// Fuzz entry of the threshold-override reader: mutated documents as the override file
// delivers them (read in pieces) and as a "thresh:" command delivers them (read whole).
//
// Input: one flag byte (bit 0: the file reader, else the command parse), then the
// document.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "override_reader.h"
#include "qgnlimits/thresholds.h"
#include "situation_list.h"

namespace {

void ReadAsFile(const uint8_t* data, size_t size) {
  SituationList* situations = QGN_InitializeConfigThresh();
  if (situations == nullptr || size == 0) return;
  std::string copy(reinterpret_cast<const char*>(data), size);
  FILE* file = fmemopen(copy.data(), copy.size(), "r");
  if (file == nullptr) return;
  {
    auto state = std::make_unique<ReaderState>();
    OwnedParser parser = CreateOverrideParser(state.get());
    if (parser != nullptr) ReadOverridePieces(parser.get(), file, "fuzz.xml");
    if (state->textLength < 0 || state->textLength > kThresholdTextMax) __builtin_trap();
    if (state->closed.size() > kMaxSituations) __builtin_trap();
    std::unique_lock<std::shared_mutex> hold(situations->Lock());
    ApplyClosedSituations(state.get(), situations);
  }
  fclose(file);
  if (situations->Count() > kMaxSituations) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x10000) return 0;
  const uint8_t flags = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  if ((flags & 1) != 0) {
    ReadAsFile(data + 1, size - 1);
  } else {
    QGN_PredicateParserBuffer(text, static_cast<int>(size - 1));
  }
  return 0;
}
