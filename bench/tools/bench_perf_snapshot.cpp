// Time to take and walk a "Global" snapshot over the machine's processes and 2,000
// sleepers, against the counter calls reading the nine Process counters of every process
// and ps listing the same figures; and rows per second of a sample of 2,000 instances.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "pdh/pdh.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qtest/child_process.h"
#include "src/perf_object_list.h"
#include "src/perf_views.h"
#include "src/sample.h"

namespace {

// Also the least number of instances that the snapshot and the counter calls must find, so a
// reading that misses the sleepers fails instead of looking fast.
constexpr int kSleepers = 2000;

// One shell with the sleepers in its process group, which ends them all when the program
// ends.
std::unique_ptr<qtest::ChildProcess> sleepers;

void StartSleepers() {
  // Each benchmark here calls this first, so whichever runs first starts the sleepers and the
  // others share them, even when a filter leaves some out.
  if (sleepers) return;
  // The shell puts each sleep in the background, i running from 0 to 1999, and prints its line
  // only after the last one is started. The closing wait keeps the shell alive as their parent.
  sleepers = std::make_unique<qtest::ChildProcess>(
      std::vector<std::string>{"sh", "-c",
                               "i=0; while [ $i -lt " + std::to_string(kSleepers) +
                                   " ]; do sleep 600 & i=$((i+1)); done; echo started; wait"});
  // Blocks until the shell reports, so that no benchmark measures a process list that is still
  // growing.
  sleepers->ReadLine(120);
}

// The same nine counters, in the same order, as the sample description in BM_ProcessRows.
const char* const kProcessCounters[] = {"ID Process",  "Virtual Bytes",    "Page Faults/sec",
                                        "Working Set", "Thread Count",     "% Privileged Time",
                                        "% User Time", "% Processor Time", "Creating Process ID"};

void BM_SnapshotGlobal(benchmark::State& state) {
  StartSleepers();
  qwdc::CPerfName names(nullptr);
  qwdc::Perfsnap snap(names, nullptr, 0, 0);
  // The sampler keeps its snapshot for the whole run: its buffer has grown to the
  // machine's data after the first one.
  snap.Snapshot("Global");
  // Lives outside the loop but is set to zero for each snapshot, so the counter reported at the
  // end is the size of the last one and not a sum over iterations.
  size_t instances = 0;
  for (auto _ : state) {
    if (!qbench::Require(state, snap.Snapshot("Global"), "no snapshot")) break;
    qwdc::PerfObjectIterator objects(snap);
    instances = 0;
    // Walks the instances of every object in the snapshot, not of Process alone; each step needs
    // the current instance to find the next.
    for (auto object = objects.First(); object; object = objects.Next())
      for (auto instance = object->FirstInstance(); instance;
           instance = object->NextInstance(*instance)) {
        // Keeps the compiler from dropping the name lookup, whose result is not used otherwise.
        benchmark::DoNotOptimize(instance->Name());
        ++instances;
      }
    if (!qbench::Require(state, instances >= kSleepers, "instances are missing")) break;
  }
  state.counters["instances"] = static_cast<double>(instances);
}
BENCHMARK(BM_SnapshotGlobal)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdhProcess(benchmark::State& state) {
  StartSleepers();
  PDH_HQUERY query = nullptr;
  PdhOpenQueryA(nullptr, 0, &query);
  std::vector<PDH_HCOUNTER> counters;
  for (const char* name : kProcessCounters) {
    std::string path = std::string("\\Process(*)\\") + name;
    // Widening character by character is enough because the paths hold ASCII only.
    std::u16string wide(path.begin(), path.end());
    PDH_HCOUNTER counter = nullptr;
    PdhAddCounterW(query, wide.c_str(), 0, &counter);
    counters.push_back(counter);
  }
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    if (!qbench::Require(state, PdhCollectQueryData(query) == PDH_CSTATUS_VALID_DATA, "no data"))
      break;
    uint32_t items = 0;
    for (PDH_HCOUNTER counter : counters) {
      // The size goes in as the room available and comes back as the room needed. The first call
      // has an empty buffer, is told the size and is repeated after the resize. The buffer is kept
      // for later counters and iterations, which need the second call only when the data has
      // outgrown it.
      uint32_t size = static_cast<uint32_t>(buffer.size());
      auto* array = reinterpret_cast<PDH_RAW_COUNTER_ITEM_W*>(buffer.data());
      if (PdhGetRawCounterArrayW(counter, &size, &items, buffer.empty() ? nullptr : array) ==
          PDH_MORE_DATA) {
        buffer.resize(size);
        PdhGetRawCounterArrayW(counter, &size, &items,
                               reinterpret_cast<PDH_RAW_COUNTER_ITEM_W*>(buffer.data()));
      }
    }
    // Holds the row count of the last counter read, which stands for all nine.
    if (!qbench::Require(state, items >= kSleepers, "rows are missing")) break;
  }
  // Closing the query also closes the counters added to it.
  PdhCloseQuery(query);
}
BENCHMARK(BM_PdhProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsProcess(benchmark::State& state) {
  StartSleepers();
  for (auto _ : state) {
    qtest::ChildProcess ps({"ps", "-e", "-o", "pid,vsz,rss,time"});
    // The output is read and thrown away until an empty line comes back; left unread, it could
    // fill the pipe and block ps.
    while (!ps.ReadLine(10).empty()) {
    }
    if (ps.Finish(10) != 0) {
      state.SkipWithError("ps failed");
      break;
    }
  }
}
BENCHMARK(BM_PsProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writing the rows of a Process sample of nine counters and the name, once processed.
void BM_ProcessRows(benchmark::State& state) {
  StartSleepers();
  qwdc::CPerfName names(nullptr);
  qwdc::Perfsnap snap(names, nullptr, 0, 0);
  qwdc::CPerfObjectList list(names);
  snap.Snapshot("Global");
  list.Build(snap);
  qwdc::CSample sample(0);
  // Five texts are given and the other three pointers are null. The second holds the row size and
  // then the column widths, the third the offsets: 4 + 8 + 8 + 8 puts the fifth column at 28. The
  // ninth, 4 bytes at 56, ends at 60, the name starts at 64, and 64 + 32 gives the row's 96 bytes.
  const char* texts[8] = {
      "10 0 1 Process(9 ID Process,Virtual Bytes,Page Faults/sec,Working Set,Thread Count,"
      "% Privileged Time,% User Time,% Processor Time,Creating Process ID)",
      "96 4 8 8 8 4 8 8 8 4 32", "0 4 12 20 28 32 40 48 56 64", "1 1 1 1 1 1 1 1 1 1",
      "5 100 100 100 5 100 100 100 5 4"};
  sample.ProcessRawSampleDescription(texts);
  sample.ConvertNamesToNumbers(list, names);
  // Rates and percentages are worked out from the change between two readings, so two snapshots
  // are processed before any row is written.
  for (int pass = 0; pass < 2; ++pass) {
    snap.Snapshot("Global");
    qwdc::PerfObjectIterator objects(snap);
    if (auto object = objects.Find(sample.ObjectIndexForQuerying())) sample.Process(*object, snap);
  }
  size_t rows = sample.InstanceCount();
  // The 96 is the row size from the description above; the two must change together.
  std::vector<uint8_t> buffer(rows * 96);
  for (auto _ : state) {
    sample.WriteRows(buffer.data(), buffer.size(), 1);
    benchmark::DoNotOptimize(buffer.data());
  }
  // kIsRate divides by the elapsed time: 2,000 rows written 500 times in one second give 1,000,000
  // rows per second.
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ProcessRows)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"time per snapshot of every object: Global snapshot / counter calls on Process",
        "BM_SnapshotGlobal", "BM_PdhProcess", "", "", qbench::Better::kByFigure, "", true},
       {"time per snapshot of every object: Global snapshot / ps", "BM_SnapshotGlobal",
        "BM_PsProcess", ""}});
  // Ends the sleepers before main returns; if no benchmark started them, the pointer is null and
  // this does nothing.
  sleepers.reset();
  return result;
}
