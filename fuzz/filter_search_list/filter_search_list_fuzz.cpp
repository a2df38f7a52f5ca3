// Fuzz entry of the filter's search-list files: the input is the file that a search
// element's first value names ("@list"), read from the search-list directory into the
// element's list when the filter is made. A sample that sees no row gives every entry
// back as a missing row, each the start of one of the file's lines, blank-padded to the
// column.
//
// Input: a mode byte (bit 0: the column is the variable one), then the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plan_builder.h"
#include "qfuzz/silent_trace.h"
#include "test_table.h"

namespace {

using fltest::Bytes;

const std::string& Directory() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string made =
        std::string(tmp ? tmp : "/tmp") + "/filter_search_list_fuzz." + std::to_string(getpid());
    mkdir(made.c_str(), 0700);
    setenv("QLB_SEARCHLIST_DIR", made.c_str(), 1);
    return made;
  }();
  return dir;
}

// What each of the file's lines may give: its first word (up to ";", a blank or the line
// end), cut or padded to width.
std::set<std::string> Allowed(const std::string& text, size_t width) {
  std::set<std::string> allowed;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The reader takes lines in pieces of at most 511 characters; each piece may start an
    // entry.
    for (size_t at = 0; at < line.size() || at == 0; at += 511) {
      std::string piece = line.substr(at, 511);
      std::string word = piece.substr(0, piece.find_first_of(std::string("; \n\0", 4)));
      word.resize(width, ' ');
      allowed.insert(word);
      if (line.empty()) break;
    }
  }
  return allowed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 1 || size > (1 << 16)) return 0;
  const bool variable = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  FILE* file = fopen((Directory() + "/l").c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);

  fltest::PlanBuilder plan;
  fltest::PoolBuilder pool;
  fltest::PlanElement e;
  e.op = 33;
  e.function = 12;
  e.col = variable ? fltest::kVar : fltest::kFix;
  e.colLen = variable ? fltest::kVarLen : fltest::kFixLen;
  e.type = variable ? 448 : 452;
  e.lit2 = 1;
  plan.record(fltest::kRecord).add(e);
  pool.search(1, {{"@l      "}}, 0, int16_t(e.col));
  fltest::Compiled filter(plan.bytes(), pool.bytes());
  if (filter.status() != 0) abort();  // a usable list or the literal one: the filter is made
  if (FLT1_BeginSample(filter.handle(), 0) != 0) abort();
  uint32_t stats = 0;
  if (FLT1_EndSample(filter.handle(), &stats) != 0) abort();

  const size_t width = variable ? 0 : static_cast<size_t>(fltest::kFixLen);
  std::set<std::string> allowed = Allowed(text, width);
  allowed.insert(std::string("@l      ").substr(0, width));  // the literal list stays
  for (int row = 0; row < 0x8000; ++row) {
    Bytes record(512, 0);
    int32_t length = static_cast<int32_t>(record.size());
    int32_t st = FLT1_RetrieveRecord(filter.handle(), record.data(), &length);
    if (st == 514) break;
    if (st != 0 || length != static_cast<int32_t>(fltest::kRecord)) abort();
    if (!variable && !allowed.count(std::string(
                         reinterpret_cast<const char*>(record.data() + fltest::kFix), width)))
      abort();  // a missing row that no line of the file gives
  }
  return 0;
}
