// What the file provider's tests share: the recording runtime with the real decoding of
// file paths in its table, bare FILE sources, a one-line description of a
// decoded block, and real files whose times and sizes the system's own tools set.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/file_provider_table.h"
#include "xdpudp/file_spec_control.h"
#include "xdpudp/model.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {

inline char* StorageText(const std::string& text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  memcpy(copy, text.data(), text.size());
  return copy;
}

// "dir=... prefix=... suffix=... file=... total=N min=N any=N sfx=N@N flags [pattern...]"
// with only what is set; a pattern is "text:len/num@off/char@off/any/np[/date]".
inline std::string Describe(const FileSpecControlBlock* block) {
  if (block == nullptr) return "(none)";
  std::ostringstream out;
  auto text = [&](const char* name, const char* value) {
    if (value != nullptr) out << name << "=" << value << " ";
  };
  text("dir", block->FilePathSpec);
  text("prefix", block->FileNamePrefix);
  text("suffix", block->FileNameSuffix);
  text("file", block->CurrentSpecFileName);
  if (block->PatternInUse != 0) {
    out << "total=" << block->FileNameTotalLength << " min=" << block->MinimumFileNameLength << " ";
    if (block->AnyCharCount != 0) out << "any=" << block->AnyCharCount << " ";
    if (block->AnySuffix != 0)
      out << "star=" << block->SuffixLength << "@" << block->AnySuffixOffset << " ";
    if (block->SarvikLogTime != 0) out << "logtime ";
  }
  for (const FilePatternInfo* p = block->pFirstPattern; p != nullptr; p = p->pNext) {
    if (p->RegEx != nullptr) {
      out << "[regex " << p->FilePatternSpec << "@" << p->PatternOffset << "]";
      continue;
    }
    out << "[" << p->FilePatternSpec << ":" << p->FileSpecLength << "/" << p->FileSpecNumericLength
        << "@" << p->FileSpecNumericOffset << "/" << p->FileSpecCharLength << "@"
        << p->FileSpecCharOffset << "/" << p->FileSpecAnyCharLength << "/" << p->NonPatternLength
        << (p->DatePattern != 0 ? "/date" : "") << "]";
  }
  std::string result = out.str();
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

class FileSpecTest : public ::testing::Test {
 protected:
  FileSpecTest() {
    QAVP_RuntimeServices table = QAVP_RuntimeServicesTable();
    AddFileProviderRoutines(table);
    QAVP_RegisterRuntimeServices(&table);
  }
  ~FileSpecTest() override {
    for (SourceEntry* source : sources_) {
      QAVP_FreeFileSpecControlBlock(source->pFSCB);
      QAV0_FreeStorage(&source->pSourceString);
      QAV0_FreeStorage(&source);
    }
  }

  // A FILE source outside the model with the path text, decoded; *result gets the
  // decoder's result.
  SourceEntry* Source(const std::string& pathText, bool expression = false, int* result = nullptr) {
    auto* source = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
    source->SourceType = QAVP_SOURCE_FILE;
    source->pSourceString = StorageText(pathText);
    source->UsingFileRegExPattern = expression ? 1 : 0;
    sources_.push_back(source);
    int rc = QAVP_InitializeFileSpecControl(source);
    if (result != nullptr) *result = rc;
    return source;
  }
  FileSpecControlBlock* Block(const std::string& pathText, bool expression = false) {
    return Source(pathText, expression)->pFSCB;
  }

  // A directory of the running case, emptied.
  std::string Directory(const std::string& name = "logs") {
    return qtest::NamedDirectory(name, true);
  }

  // Runs one of the system's file tools; the test fails when it is missing or fails.
  static void Tool(const std::vector<std::string>& arguments) {
    std::optional<std::string> output = qtest::RunProgram(arguments, "", 30);
    ASSERT_TRUE(output.has_value()) << arguments[0] << " is missing or failed";
  }
  // A file with its modification time ("2010-01-01 10:00") and size set by touch -d and
  // truncate -s.
  static void File(const std::string& path, const std::string& modified = "", long size = -1) {
    Tool({"touch", path});
    if (!modified.empty()) Tool({"touch", "-d", modified, path});
    if (size >= 0) Tool({"truncate", "-s", std::to_string(size), path});
    if (!modified.empty() && size >= 0) Tool({"touch", "-d", modified, path});
  }

  RecordingRuntime runtime_;
  std::vector<SourceEntry*> sources_;
};

}  // namespace xdpudp::testing
