// The data-collector link of the engine: rows per second from the provider tasks' queueing
// call (QAVP_QueueAndWaitDCHstatus) through the link thread and the in-process decoders to
// the host's data routine, for 1 and 100 sources, against a hand-written two-thread
// hand-off of the same rows (each producer hands its row to one consumer thread, which
// calls the same routine, and waits until it has); and the time to bring 10 sources
// online (also 100 and 1,000 with QUENDAL_BENCH_LONG: 110 s of pauses), against the link's
// own pause of 100 ms per source. Ratios are printed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/runtime_services.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

std::atomic<int64_t> rows_delivered{0};

int Data(const char*, const char*, const char*, const char*, const QAVP_AttributePair* pairs,
         int count) {
  if (count > 0 && pairs[0].value != nullptr) rows_delivered.fetch_add(1);
  return 0;
}
int Status(const char*, const char*, const char*, int) { return 0; }

// A running FILE provider with one application of n sources in one table.
class Provider {
 public:
  explicit Provider(int sources) {
    ok_ = QAVP_StartCommonProvider(&handle_, QAVP_DP_FILE) == 0 &&
          QAVP_RegisterStatusCallback(handle_, Status) == 0 &&
          QAVP_RegisterDataCallback(handle_, Data) == 0;
    if (!ok_) return;
    anchor_ = *static_cast<DP_Anchor**>(handle_);
    ApplicationEntry* application =
        QAVP_InitializeApplicationEntry(anchor_, "BENCH", 1, "link benchmark");
    TableEntry* table =
        QAVP_InitializeTableEntry(application, "ROWS", "E", nullptr, "rows", QAVP_DP_FILE);
    table->MultipleSources = 1;
    for (int i = 0; i < sources; ++i) {
      std::string node = "node" + std::to_string(i);
      SourceEntry* source =
          QAVP_InitializeSourceEntry(anchor_, table, "BASE", nullptr, node.c_str(), nullptr);
      std::string d = "D";
      value_.push_back(QAVP_InitializeAttrEntry(anchor_, source, "Message", d.data(), "64", 0, 0,
                                                nullptr, nullptr));
      ProcessEntry* owner = QAVP_InitializeProcessEntry(anchor_);
      source->pOwnTask = owner;
      sources_.push_back(source);
      owners_.push_back(owner);
    }
    ok_ = !sources_.empty() && Request(0, QAVP_Register) == QAVP_Ready;
  }
  ~Provider() {
    if (handle_ == nullptr) return;
    for (SourceEntry* s : sources_) s->pOwnTask = nullptr;
    for (ProcessEntry* e : owners_) QAVP_ReleaseProcessResources(nullptr, e);
    QAVP_StopCommonProvider(handle_);
  }
  bool ok() const { return ok_; }
  int size() const { return static_cast<int>(sources_.size()); }
  int Request(int i, int state) {
    QAVP_UpdateSourceEntryState(sources_[i], state);
    QAVP_QueueAndWaitDCHstatus(anchor_, owners_[i], sources_[i]);
    return sources_[i]->SourceState;
  }
  bool Online() {
    for (int i = 0; i < size(); ++i)
      if (Request(i, QAVP_Ready) != QAVP_Active) return false;
    return true;
  }
  // One row of source i through the link.
  bool Row(int i) {
    AttributeEntry* a = value_[i];
    memcpy(a->AttrValue, "disk /var is 91% full", 21);
    a->ActualAttrValueSize = 21;
    return Request(i, QAVP_Output) == QAVP_Active;
  }

 private:
  void* handle_ = nullptr;
  DP_Anchor* anchor_ = nullptr;
  bool ok_ = false;
  std::vector<SourceEntry*> sources_;
  std::vector<ProcessEntry*> owners_;
  std::vector<AttributeEntry*> value_;
};

// Rows of every source, one producer thread per source, each waiting for its row.
template <typename RowFn>
bool RowsFromThreads(int sources, int rowsEach, RowFn row) {
  std::atomic<bool> failed{false};
  std::vector<std::thread> producers;
  for (int i = 0; i < sources; ++i)
    producers.emplace_back([&, i] {
      for (int r = 0; r < rowsEach; ++r)
        if (!row(i)) failed = true;
    });
  for (std::thread& t : producers) t.join();
  return !failed;
}

constexpr int kRowsPerIteration = 400;
// Passes of kRowsPerIteration rows: fixed, so that the benchmark runs once instead of once
// for each pass count tried, each run bringing its sources online again (10 s for 100).
constexpr int kRowPasses = 100;

void BM_EngineRows(benchmark::State& state) {
  int sources = static_cast<int>(state.range(0));
  Provider provider(sources);
  if (!provider.ok() || !provider.Online()) {
    state.SkipWithError("the provider or its sources did not come up");
    return;
  }
  int rowsEach = kRowsPerIteration / sources > 0 ? kRowsPerIteration / sources : 1;
  int64_t before = rows_delivered.load();
  for (auto _ : state)
    if (!RowsFromThreads(sources, rowsEach, [&](int i) { return provider.Row(i); })) {
      state.SkipWithError("a row was not taken");
      return;
    }
  int64_t delivered = rows_delivered.load() - before;
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineRows)->Arg(1)->Arg(100)->Iterations(kRowPasses)->UseRealTime();

// The peer: the same rows handed to one consumer thread that calls the data routine.
class HandOff {
 public:
  HandOff() : consumer_([this] { Consume(); }) {}
  ~HandOff() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    work_.notify_one();
    consumer_.join();
  }
  bool Row(int source) {
    Request request{source, false};
    std::unique_lock<std::mutex> hold(lock_);
    queue_.push_back(&request);
    work_.notify_one();
    done_.wait(hold, [&] { return request.done; });
    return true;
  }

 private:
  struct Request {
    int source;
    bool done;
  };
  void Consume() {
    char value[65] = "disk /var is 91% full";
    QAVP_AttributePair pairs[127] = {};
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      work_.wait(hold, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      Request* request = queue_.front();
      queue_.pop_front();
      hold.unlock();
      std::string node = "node" + std::to_string(request->source);
      pairs[0] = {"Message", value};
      Data("BENCH", "ROWS", node.c_str(), "", pairs, 1);
      hold.lock();
      request->done = true;
      done_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable work_, done_;
  std::deque<Request*> queue_;
  bool stop_ = false;
  std::thread consumer_;
};

void BM_HandOffRows(benchmark::State& state) {
  int sources = static_cast<int>(state.range(0));
  HandOff handOff;
  int rowsEach = kRowsPerIteration / sources > 0 ? kRowsPerIteration / sources : 1;
  int64_t before = rows_delivered.load();
  for (auto _ : state)
    if (!qbench::Require(state,
                         RowsFromThreads(sources, rowsEach, [&](int i) { return handOff.Row(i); }),
                         "a row was not taken"))
      break;
  int64_t delivered = rows_delivered.load() - before;
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandOffRows)->Arg(1)->Arg(100)->Iterations(kRowPasses)->UseRealTime();

void BM_EngineOnline(benchmark::State& state) {
  int sources = static_cast<int>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    Provider provider(sources);  // its start and registration are not timed
    if (!provider.ok()) {
      state.SkipWithError("the provider did not come up");
      return;
    }
    auto begin = std::chrono::steady_clock::now();
    if (!provider.Online()) {
      state.SkipWithError("a source did not come online");
      return;
    }
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  double perSource = seconds * 1000.0 / static_cast<double>(state.iterations() * sources);
  state.counters["online_ms_per_source"] = perSource;
  state.counters["pause_ms_per_source"] = 100.0;
}
// Sources brought online: each waits out the link's pause, 100 ms, which 10 sources show
// as well as more do.
std::vector<int> OnlineSources() {
  if (qbench::LongRuns()) return {10, 100, 1000};
  return {10};
}

void Online(benchmark::internal::Benchmark* b) {
  for (int sources : OnlineSources()) b->Arg(sources);
  b->Iterations(1)->UseManualTime();
}
BENCHMARK(BM_EngineOnline)->Apply(Online);

}  // namespace

int main(int argc, char** argv) {
  std::vector<qbench::Ratio> ratios = {
      {"rows per second, 1 source: engine link / two-thread hand-off", "BM_EngineRows/1",
       "BM_HandOffRows/1", "rows_per_second"},
      {"rows per second, 100 sources: engine link / two-thread hand-off", "BM_EngineRows/100",
       "BM_HandOffRows/100", "rows_per_second"}};
  for (int sources : OnlineSources())
    ratios.push_back({"time online per source, " + std::to_string(sources) +
                          " sources: engine / the link's pause",
                      "BM_EngineOnline/" + std::to_string(sources) + "/iterations:1/manual_time",
                      "", "online_ms_per_source", "pause_ms_per_source"});
  return qbench::RunWithRatios(argc, argv, ratios, qbench::Placement::kUnpinnedAndPinned);
}
