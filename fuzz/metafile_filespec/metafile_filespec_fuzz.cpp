// File paths from metafiles decoded through QAVP_InitializeFileSpecControl, and
// file names tested through QAVP_CheckFilePattern against the decoded path text and a
// fixed set of others. Input: a mode byte (bit 0: "REGEX="), the path text up to the
// first line feed, then one file name per line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "xdpudp/file_provider_table.h"
#include "xdpudp/file_spec_control.h"
#include "xdpudp/model.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"

namespace {

// Wraps one path text in a source entry with just the fields set here, then has
// QAVP_InitializeFileSpecControl decode it into pFSCB. The byte after the copied text is not
// written here, so the terminator depends on QAV0_GetStorage returning zeroed storage. The caller
// owns the result.
SourceEntry* Decoded(const std::string& pathText, bool expression) {
  auto* source = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
  source->SourceType = QAVP_SOURCE_FILE;
  source->pSourceString =
      static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(pathText.size() + 1)));
  memcpy(source->pSourceString, pathText.data(), pathText.size());
  source->UsingFileRegExPattern = expression ? 1 : 0;
  QAVP_InitializeFileSpecControl(source);
  return source;
}

// The entry goes last because the control block and the path text are reached through it.
void Release(SourceEntry* source) {
  QAVP_FreeFileSpecControlBlock(source->pFSCB);
  QAV0_FreeStorage(&source->pSourceString);
  QAV0_FreeStorage(&source);
}

// The setup runs once, on the first call, and registers the file provider's routines before it
// decodes a text. The list lives as long as the process, so its entries never go to Release.
const std::vector<SourceEntry*>& FixedPathTexts() {
  static const std::vector<SourceEntry*>* fixed = [] {
    qfuzz::SilenceTrace();
    QAVP_RuntimeServices table{};
    xdpudp::AddFileProviderRoutines(table);
    QAVP_RegisterRuntimeServices(&table);
    auto* list = new std::vector<SourceEntry*>;
    for (const char* text : {"/logs/app{YYYYMMDD}.log", "log{##$$}{YYYY-MM-DD}.txt*",
                             "{sarvikLogTime}.log", "a{#?#}b{DD-MMM-YYYY}c", "log{##??}.txt",
                             "{$$$###}", "x{####################}y", "{MMDDYY}{?}{$}*"})
      list->push_back(Decoded(text, false));
    return list;
  }();
  return *fixed;
}

void Check(FileSpecControlBlock* block, const std::string& name) {
  // A block whose first pattern holds a RegEx stops here, so for such a path text only the
  // decoding is exercised.
  if (block == nullptr || block->PatternInUse == 0 || block->pFirstPattern == nullptr ||
      block->pFirstPattern->RegEx != nullptr)
    return;
  char substring[QAVP_FILE_NAME_SUBSTRING_SIZE];
  char* tested = nullptr;
  int64_t value = 0;
  QAVP_CheckFilePattern(block, name.c_str(), nullptr, substring, &tested, &value);
  QAV0_FreeStorage(&tested);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<SourceEntry*>& fixed = FixedPathTexts();
  if (size == 0) return 0;
  bool expression = (data[0] & 1) != 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t end = text.find('\n');
  std::string pathText(text.substr(0, end));
  pathText = pathText.c_str();  // a metafile text ends at a zero byte
  // With an empty path text there is no source of its own, but the names still run against the
  // fixed ones.
  SourceEntry* source = pathText.empty() ? nullptr : Decoded(pathText, expression);
  std::vector<std::string> names;
  // For "p\na\nb" the names are "a" and "b": the last has no line feed, which sets end to npos and
  // stops the loop. A trailing line feed yields one empty name.
  while (end != std::string_view::npos && names.size() < 64) {
    text.remove_prefix(end + 1);
    end = text.find('\n');
    names.emplace_back(text.substr(0, end));
  }
  for (std::string& name : names) {
    name = name.c_str();
    if (source != nullptr) Check(source->pFSCB, name);
    for (SourceEntry* other : fixed) Check(other->pFSCB, name);
  }
  if (source != nullptr) Release(source);
  return 0;
}
