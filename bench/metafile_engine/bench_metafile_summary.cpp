// Summary output of 100,000 records over 1,000 keys per interval (the rows added to the
// interval, sorted, grouped and written through the data message), against
// sort | uniq -c over the same keys in the same run; the ratio is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/summary_output.h"
#include "xdpudp/summary_tables.h"

namespace {

// Times the engine's summary path against a shell pipeline. One Table holds an engine anchor, a
// table definition and a stub transport. Each engine iteration writes column values into that
// table's attributes, adds them as a row, and after the last row asks for the summary output. The
// pipeline reads the same key sequence from a file written once. Both sides publish a counter of
// the same name, from which the closing ratio is formed.
constexpr int kRecords = 100000;
constexpr int kKeys = 1000;

// 7919 shares no factor with 1,000, so any 1,000 consecutive indexes give every key once, in
// scattered order: 0, 1, 2 give host0, host919, host838. The product stays within int for kRecords
// up to about 271,000.
std::string Key(int i) { return "host" + std::to_string((i * 7919) % kKeys); }

// The static initializer writes the file on the first call only, and closes it before the path is
// handed out, so sort reads it whole.
const std::string& KeyFile() {
  static const std::string path = [] {
    std::string p = qbench::ScratchDirectory("bench_metafile_summary") + "/keys.txt";
    std::ofstream out(p);
    for (int i = 0; i < kRecords; ++i) out << Key(i) << "\n";
    qbench::Close(out, p);
    return p;
  }();
  return path;
}

struct Table {
  Table() {
    QAV0_InitializeProductSpec(nullptr, 1);
    xdpudp::RegisterRuntimeTable();
    anchor = xdpudp::CreateAnchor(QAVP_DP_ASFS, 1);
    ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "BENCH", 0, "x");
    TableEntry* table =
        QAVP_InitializeTableEntry(application, "T1", "S", "60", "x", anchor->DPtype);
    source = QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
    for (const char* reserved : {"_Interval_Unit", "_Interval", "_Occurrences"})
      Add(reserved, "C", "99999999");
    host = Add("Host", "D", "16");
    host->AttrSortKey = 1;
    bytes = Add("Bytes", "C", nullptr);
    bytes->AttrSortKey = -1;
    table->SourceCount = 1;
    table->SMB = xdpudp::CreateSummaryManagementBlock(anchor, 300, 1, 0, 0);
    xdpudp::CompleteSummaryTableDefinition(anchor, table, 1, 0);
    // The constructor does not add _LocalTimeStamp itself, so the search follows the completion of
    // the definition. Set dereferences the result, so the name has to be in the list.
    stamp = source->pATR;
    while (stamp != nullptr && strcmp(stamp->AttrName, "_LocalTimeStamp") != 0)
      stamp = stamp->pNext;
    // Reports the full length as sent without sending it, so no network time enters the
    // measurement.
    transport.DCHsend = [](DCHcomm* c, uint8_t*, int32_t length) {
      c->status = QAVP_DCH_OK;
      return length;
    };
    comm.pDPAB = anchor;
    comm.pTransport = &transport;
    comm.CommType = QAVP_COMM_IN_PROCESS;
  }
  // Applications go before the anchor that lists them; the loop relies on each release unlinking
  // the head entry.
  ~Table() {
    while (anchor->pFirstAE != nullptr) QAVP_ReleaseApplResources(anchor, anchor->pFirstAE, 1);
    xdpudp::DestroyAnchor(anchor);
  }
  AttributeEntry* Add(const char* name, const char* type, const char* size) {
    std::string typeText = type;
    return QAVP_InitializeAttrEntry(anchor, source, name, typeText.data(), size, 0, 0, nullptr,
                                    nullptr);
  }
  // Clearing the whole buffer first keeps a short value from inheriting the tail of a longer one,
  // as host7 after host919. The text must fit in MaxAttrValueSize.
  static void Set(AttributeEntry* a, const std::string& text) {
    memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
    memcpy(a->AttrValue, text.data(), text.size());
    a->ActualAttrValueSize = static_cast<int32_t>(text.size());
  }
  DP_Anchor* anchor = nullptr;
  SourceEntry* source = nullptr;
  AttributeEntry* host = nullptr;
  AttributeEntry* bytes = nullptr;
  AttributeEntry* stamp = nullptr;
  DCHtransport transport{};
  DCHcomm comm;
};

void BM_SummaryOutput(benchmark::State& state) {
  static Table table;
  std::vector<std::string> keys;
  // Keys are formatted before the timed loop, so only the copy into the attribute is measured.
  for (int i = 0; i < kRecords; ++i) keys.push_back(Key(i));
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      Table::Set(table.host, keys[static_cast<size_t>(i)]);
      // Key and value both depend on i modulo 1,000, so a host always carries the same number:
      // host919 gets 1 in each of its 100 rows.
      int32_t value = i % 1000;
      memcpy(table.bytes->AttrValue, &value, 4);
      table.bytes->ActualAttrValueSize = 4;
      Table::Set(table.stamp, "1261219105000000");
      if (!xdpudp::UpdateSummaryDataArray(table.anchor, table.source)) {
        state.SkipWithError("a row was not added to the interval");
        return;
      }
    }
    table.source->EndBatchSummary = 1;
    QAVP_PerformDataSummaryOutput(table.source, &table.comm);
  }
  state.counters["records_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SummaryOutput)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SortUniq(benchmark::State& state) {
  std::string command = "LC_ALL=C sort '" + KeyFile() + "' | uniq -c > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("sort or uniq did not run");
      return;
    }
  }
  state.counters["records_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}
// Wall time is needed because sort and uniq run in child processes, whose CPU time is not charged
// to this one.
BENCHMARK(BM_SortUniq)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// UseRealTime appends /real_time to the reported names, so the names here carry it too.
QBENCH_MAIN({{"records per second summarised over 1,000 keys per interval: engine / sort | uniq -c",
              "BM_SummaryOutput/real_time", "BM_SortUniq/real_time", "records_per_second"}})
