// Records per second cut into a table of ten ';'-delimited attributes with two filters
// and one derived attribute, against awk -F';' filtering the same file alike and printing
// the same fields and the derived one, in the same run; the ratio is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "xdpudp/anchor.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/derived_values.h"
#include "xdpudp/entries.h"
#include "xdpudp/filters.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/storage.h"

namespace {

// Builds 20,000 text records once and has the engine cut them from memory while awk reads them
// from a file written from the same list. For each record the engine fills the attributes, then
// applies the filters, and computes the derived value only if the record passes; the later steps
// depend on the attributes filled by the first. Both sides count the records that pass and must
// reach the same number, so a speed gained by filtering differently is reported as an error.
constexpr int kRecords = 20000;
// The records both filters pass: every message holds "warn" or "info", and the code
// (i % 1000) passes unless it is 999.
constexpr int kPassed = kRecords - kRecords / 1000;

const std::vector<std::string>& Records() {
  static const std::vector<std::string> records = [] {
    std::vector<std::string> list;
    for (int i = 0; i < kRecords; ++i) {
      char line[256];
      // Record 999 reads info999;host49;999;100,999;99.29;disk7;2997;5;ok;999. The comma in the
      // fourth field is part of its value, since only semicolons separate fields.
      snprintf(line, sizeof line, "%s%d;host%d;%d;%d,%03d;%d.%02d;disk%d;%d;%d;ok;%d",
               i % 5 == 0 ? "warn" : "info", i, i % 50, i % 1000, i % 900 + 1, i % 1000, i % 100,
               i % 97, i % 8, i * 3, i % 7, i);
      list.emplace_back(line);
    }
    return list;
  }();
  return records;
}

const std::string& RecordFile() {
  static const std::string path = [] {
    std::string p = qbench::ScratchDirectory("bench_metafile_rows") + "/records.txt";
    std::ofstream out(p);
    for (const std::string& r : Records()) out << r << "\n";
    // Closed before the path is returned, so awk finds the whole file.
    qbench::Close(out, p);
    return p;
  }();
  return path;
}

char* Text(const char* text) {
  // The size includes the terminator that strcpy writes, so a single semicolon takes 2 bytes.
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(text) + 1)));
  strcpy(copy, text);
  return copy;
}

struct Table {
  Table() {
    QAV0_InitializeProductSpec(nullptr, 1);
    xdpudp::RegisterRuntimeTable();  // I/O entries are released through it
    anchor = xdpudp::CreateAnchor(QAVP_DP_ASFS, 1);
    ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "BENCH", 0, "x");
    TableEntry* table =
        QAVP_InitializeTableEntry(application, "T1", "P", "60", "x", anchor->DPtype);
    source = QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
    // Each row gives name, type, size and filter, in the order of the fields in a record. The plus
    // filter keeps the records that match and the minus filter drops them: a Code of 998 stays and
    // 999 goes. The positions matter below, where 6 is Count and 7 is Total.
    const char* columns[][4] = {{"Message", "D", "32", "+{SCAN(0,warn) OR SCAN(0,info)}"},
                                {"Host", "D", "16", nullptr},
                                {"Code", "C", nullptr, "-{NUMBER>(0,998)}"},
                                {"Bytes", "C", nullptr, nullptr},
                                {"Load", "G", nullptr, nullptr},
                                {"Disk", "D", "16", nullptr},
                                {"Count", "C", nullptr, nullptr},
                                {"Total", "C", nullptr, nullptr},
                                {"Status", "D", "8", nullptr},
                                {"Sequence", "C", nullptr, nullptr}};
    for (auto& column : columns) {
      // The type and the filter are passed as writable buffers, which these strings hold for the
      // length of the call.
      std::string type = column[1];
      std::string filter = column[3] != nullptr ? column[3] : "";
      AttributeEntry* a =
          QAVP_InitializeAttrEntry(anchor, source, column[0], type.data(), column[2], 0, 0, nullptr,
                                   column[3] != nullptr ? filter.data() : nullptr);
      a->AttrDelimiterEnd = Text(";");
      a->AttrDelimiterEndSize = 1;
      // Load is written with two decimals, as in 99.29, and this scale matches them.
      if (strcmp(column[0], "Load") == 0) a->AttrScale = 2;
      attributes.push_back(a);
    }
    std::string type = "C";
    // An eleventh attribute, computed as Total divided by Count. It has no delimiter and no field
    // in the record, which is why cutting is expected to fill ten.
    AttributeEntry* share = QAVP_InitializeAttrEntry(anchor, source, "PerCount", type.data(),
                                                     nullptr, 0, 0, nullptr, nullptr);
    share->AttrOper1 = attributes[7];
    share->AttrOper2 = attributes[6];
    share->AttrOperator = '/';
    // The entries are built by hand, so the flags for derived attributes and filters are set by
    // hand too.
    source->UsingDerivedAttributes = 1;
    source->UsingFilters = 1;
  }
  // The loop ends only because each release takes the first application off the anchor's list. The
  // anchor itself goes last.
  ~Table() {
    while (anchor->pFirstAE != nullptr) QAVP_ReleaseApplResources(anchor, anchor->pFirstAE, 1);
    xdpudp::DestroyAnchor(anchor);
  }
  DP_Anchor* anchor = nullptr;
  SourceEntry* source = nullptr;
  std::vector<AttributeEntry*> attributes;
};

void BM_CutRecords(benchmark::State& state) {
  static Table table;
  const std::vector<std::string>& records = Records();
  int64_t passed = 0;
  for (auto _ : state) {
    passed = 0;
    for (const std::string& r : records) {
      // The result is the number of attributes filled; anything but 10 ends the benchmark, as the
      // later figures would then be for other work.
      if (QAVP_MoveDataToAttr(table.anchor, table.source, r.data(), static_cast<int32_t>(r.size()),
                              nullptr) != 10) {
        state.SkipWithError("a record was not cut into its ten attributes");
        return;
      }
      // A nonzero result means that the record passed.
      if (xdpudp::CheckAttributesPassFilters(table.anchor, table.source) != 0) {
        QAVP_LoadDerivedAttributes(table.anchor, table.source);
        ++passed;
      }
    }
    // Code is 999 in 20 of the 20,000 records, so 19,980 must pass.
    if (!qbench::Require(state, passed == kPassed,
                         ("the filters passed " + std::to_string(passed) + " records").c_str()))
      break;
  }
  // Counts the records read, not just those that passed, as the awk side does.
  state.counters["records_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CutRecords)->UseRealTime()->Unit(benchmark::kMillisecond);

// awk does the engine's work: the same two filters, the ten fields and the derived one
// (Total / Count) of each record that passes, and says how many passed.
void BM_AwkRecords(benchmark::State& state) {
  // The fields go to /dev/null, so the pipe carries only the final count. Adding 0 to the third
  // field forces a numeric comparison, and adding it to the count prints 0 rather than an empty
  // line when nothing passed. Record 0 has a Count of 0, which the conditional turns into 0
  // instead of a division by zero.
  const std::string command =
      "awk -F';' '($1 ~ /warn/ || $1 ~ /info/) && !($3 + 0 > 998) { print $1, $2, $3, $4, $5, "
      "$6, $7, $8, $9, $10, ($7 + 0 != 0 ? int($8 / $7) : 0) > \"/dev/null\"; ++passed } "
      "END { print passed + 0 }' '" +
      RecordFile() + "'";
  for (auto _ : state) {
    FILE* awk = popen(command.c_str(), "r");
    long passed = -1;
    // A missing pipe or unreadable output leaves -1, which can never equal the expected count.
    if (awk == nullptr || std::fscanf(awk, "%ld", &passed) != 1) passed = -1;
    // Waits for awk to end, so its whole run is measured, and gives the status that must be 0.
    const int status = awk != nullptr ? pclose(awk) : -1;
    if (!qbench::Require(
            state, status == 0 && passed == kPassed,
            ("awk (gawk or mawk) passed " + std::to_string(passed) + " records").c_str()))
      break;
  }
  state.counters["records_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}
// Real time is needed here because awk does its work in another process.
BENCHMARK(BM_AwkRecords)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN(
    {{"records per second into ten delimited attributes with two filters and a derived "
      "one: engine / awk -F';' with the same filters and derived field",
      "BM_CutRecords/real_time", "BM_AwkRecords/real_time", "records_per_second"}})
