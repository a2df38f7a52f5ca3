// Rows through the results engine: 10,000 rows of 50 columns written by sendDataToNovem
// with thresholds on, against a hand-written loop writing the same bytes, warm (a request
// that sampled before) and cold (a request's first sample); the rates and
// deltas pass over 5,000 instances; event rows pushed through EventArrived to 1, 10 and 50
// running requests. The engine's row writing is compared with the hand-written loop in
// the same runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/generic_agent.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qfn/bytes.h"
#include "qfn/res1.h"
#include "qgn/predicate.h"
#include "qgn/remote_manager.h"
#include "qgn/timer.h"

namespace {

using namespace gnxhost;

constexpr int kColumns = 50;  // NAME and 49 integers
constexpr int kRows = 10000;

class BenchQuery : public ResultsManager {
 public:
  using ResultsManager::ResultsManager;
  void internalCollectData(void*) override {
    for (auto& row : pending) addResultInstance(std::move(row));
    pending.clear();
  }
  void printResults() override {}
  const char* getPerfObjectName() override { return "bench"; }
  int32_t getPerfObjectStatus() override { return 0; }
  int32_t getPerfErrorCode() override { return 0; }
  std::vector<std::unique_ptr<ResultInstance>> pending;
};

class BenchRequest : public GenericAgentBase {
 public:
  using GenericAgentBase::GenericAgentBase;
  int TakeSample() override { return 0; }
  int AddData(char* row, int32_t) override {
    if (CheckForException(row)) InsertRow(row);
    return 0;
  }
};

// Counts what event requests send.
class CountingServer : public RemoteManager {
 public:
  CountingServer() { ActiveProxyConnection(1); }
  int Sample(DataSample* sample, ContextInfo*) override {
    rows += sample->rowCount;
    return 0;
  }
  int Stopped(ContextInfo*, unsigned long) override { return 0; }
  long rows = 0;
};

Novem_PredicateArray* thresholds() {
  std::vector<unsigned char> bytes(NOVEM_PRED_ENTRY, 0);
  bytes[0] = IntfGE;
  std::strncpy(reinterpret_cast<char*>(bytes.data() + 2), "C1", 12);
  std::strncpy(reinterpret_cast<char*>(bytes.data() + 14), "0", 64);
  return new Novem_PredicateArray(1, bytes.data());
}

// The table: ORIGINNODE, TIMESTAMP, NAME (8), C1..C49 (4 bytes each).
std::unique_ptr<AttributeGroupMeta> makeMeta(const char* table) {
  auto meta = std::make_unique<AttributeGroupMeta>("KXDBENCH", table);
  std::vector<std::unique_ptr<AttributeDescription>> list;
  auto add = [&](const std::string& name, int32_t type, int32_t length, int32_t offset) {
    auto a = std::make_unique<AttributeDescription>();
    a->name = name;
    a->type = type;
    a->length = length;
    a->offset = offset;
    list.push_back(std::move(a));
  };
  add("ORIGINNODE", 1, 32, 0);
  add("TIMESTAMP", 1, 16, 32);
  add("NAME", 1, 8, 48);
  for (int c = 1; c < kColumns; ++c) add("C" + std::to_string(c), 0, 4, 56 + 4 * (c - 1));
  meta->setRowSize(56 + 4 * (kColumns - 1));
  meta->updateColumns(std::move(list));
  return meta;
}

std::unique_ptr<BenchQuery> makeQuery(AttributeGroupMeta* meta, int rows, int32_t raw_type) {
  auto q = std::make_unique<BenchQuery>("KXDBENCH", meta->getTableName(), 99);
  q->setAttributeGroupMeta(meta);
  auto* name = new Metric();
  name->setPortavaName("NAME");
  name->setRawMetricType(STRING_DATA);
  name->setIsKey(true);
  q->addMetric(name);
  for (int c = 1; c < kColumns; ++c) {
    auto* m = new Metric();
    m->setPortavaName(("C" + std::to_string(c)).c_str());
    m->setRawMetricType(raw_type);
    q->addMetric(m);
  }
  for (int r = 0; r < rows; ++r) {
    auto row = std::make_unique<ResultInstance>(nullptr, q->getMetricCount());
    ListCursor cursor = q->getMetricCursor();
    std::string key = "r" + std::to_string(r);
    row->addMetric(std::make_unique<ResultMetric>(static_cast<Metric*>(cursor.getCurrentElement()), key.c_str()));
    for (cursor.setToNext(); cursor.hasMoreElements(); cursor.setToNext())
      row->addMetric(std::make_unique<ResultMetric>(static_cast<Metric*>(cursor.getCurrentElement()), int32_t{r}));
    q->pending.push_back(std::move(row));
  }
  return q;
}

struct SendFixture {
  std::unique_ptr<AttributeGroupMeta> meta = makeMeta("KXDROWS");
  std::unique_ptr<BenchQuery> query = makeQuery(meta.get(), kRows, NUMERIC_DATA);
  GenericAgentManager manager{"KXDBENCH", "KXDROWS", meta.get(), nullptr};
  BenchRequest* request = nullptr;
  SendFixture() {
    query->collectData(nullptr);
    FreshRequest();
  }
  ~SendFixture() { DropRequest(); }
  // A request that has not sampled yet: its row buffer is empty.
  void FreshRequest() {
    DropRequest();
    StartDetail d;
    d.detail.sampleType = IntfDemand;
    d.instructions = std::make_unique<char[]>(1);
    d.predicate.reset(thresholds());
    ContextInfo context{1, 0};
    request = new BenchRequest(std::move(d), &context, &manager);
  }
  void DropRequest() {
    if (request == nullptr) return;
    RES1_Handle handle = request->Handle();
    RES1_Destroy(handle);
    RES1_Drop(handle);
    request = nullptr;
  }
};

// The hand-written loop: the same bytes written directly, row by row, and handed to the
// same request.
class HandWrittenRows {
 public:
  explicit HandWrittenRows(SendFixture& f)
      : f_(f), buffer_(static_cast<size_t>(f.meta->getRowSize())) {
    for (int r = 0; r < kRows; ++r) names_.push_back("r" + std::to_string(r));
    f.query->getTimeStamp(stamp_);
  }
  void Send() {
    const int32_t size = f_.meta->getRowSize();
    for (int r = 0; r < kRows; ++r) {
      char* b = buffer_.data();
      std::memset(b, 0, buffer_.size());
      std::memset(b, ' ', 56);
      std::memcpy(b, "Primary:BENCH:XX", 16);
      std::memcpy(b + 32, stamp_, 16);
      std::memcpy(b + 48, names_[r].data(), names_[r].size());
      for (int c = 1; c < kColumns; ++c)
        qfn::StoreLE32(reinterpret_cast<uint8_t*>(b + 56 + 4 * (c - 1)), static_cast<uint32_t>(r));
      f_.request->AddData(b, size);
    }
  }

 private:
  SendFixture& f_;
  std::vector<char> buffer_;
  std::vector<std::string> names_;
  char stamp_[17];
};

bool SendRows(SendFixture& f) { return f.query->sendDataToNovem(f.request, "Primary:BENCH:XX"); }

// Warm: the request's row buffer has held a sample before, as on every sample after a
// request's first; one untimed pass first.
void BM_SendDataToNovem(benchmark::State& state) {
  SendFixture f;
  SendRows(f);
  f.request->ClearCount();
  for (auto _ : state) {
    if (!qbench::Require(state, SendRows(f), "sendDataToNovem failed")) break;
    f.request->ClearCount();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SendDataToNovem)->Unit(benchmark::kMillisecond);

void BM_HandWrittenRows(benchmark::State& state) {
  SendFixture f;
  HandWrittenRows hand(f);
  hand.Send();
  f.request->ClearCount();
  for (auto _ : state) {
    hand.Send();
    f.request->ClearCount();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HandWrittenRows)->Unit(benchmark::kMillisecond);

// Cold: every timed pass is the first sample of a new request, whose row buffer grows
// from empty.
void BM_SendDataToNovemCold(benchmark::State& state) {
  SendFixture f;
  for (auto _ : state) {
    state.PauseTiming();
    f.FreshRequest();
    state.ResumeTiming();
    if (!qbench::Require(state, SendRows(f), "sendDataToNovem failed")) break;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SendDataToNovemCold)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_HandWrittenRowsCold(benchmark::State& state) {
  SendFixture f;
  HandWrittenRows hand(f);
  for (auto _ : state) {
    state.PauseTiming();
    f.FreshRequest();
    state.ResumeTiming();
    hand.Send();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HandWrittenRowsCold)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_ProcessRatesDeltas(benchmark::State& state) {
  auto meta = makeMeta("KXDRATES");
  auto query = makeQuery(meta.get(), 0, RATE_DATA);
  auto fill = [&] {
    for (int r = 0; r < 5000; ++r) {
      auto row = std::make_unique<ResultInstance>(nullptr, query->getMetricCount());
      ListCursor cursor = query->getMetricCursor();
      std::string key = "r" + std::to_string(r);
      row->addMetric(std::make_unique<ResultMetric>(static_cast<Metric*>(cursor.getCurrentElement()), key.c_str()));
      for (cursor.setToNext(); cursor.hasMoreElements(); cursor.setToNext())
        row->addMetric(std::make_unique<ResultMetric>(static_cast<Metric*>(cursor.getCurrentElement()), int32_t{r}));
      query->addResultInstance(std::move(row));
    }
  };
  fill();
  query->processRatesDeltas();
  for (auto _ : state) {
    state.PauseTiming();
    query->clearNewResultSet(true);
    fill();
    state.ResumeTiming();
    query->processRatesDeltas();
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_ProcessRatesDeltas)->Unit(benchmark::kMillisecond);

void BM_EventArrived(benchmark::State& state) {
  static CountingServer* server = [] {
    auto* s = new CountingServer();
    RemoteManager::Install(s);
    while (JQRA_enable_timer() > 0) {
    }
    return s;
  }();
  const int requests = static_cast<int>(state.range(0));
  std::string table = "KXDEVT" + std::to_string(requests);
  auto meta = makeMeta(table.c_str());
  meta->setPureEvent(true);
  GenericAgentManager* manager =
      newGenericAgent("KXDBENCH", table.c_str(), meta.get(),
                      [](StartDetail d, ContextInfo* c, GenericAgentManager* m) -> vexo* {
                        return new BenchRequest(std::move(d), c, m);
                      });
  for (int i = 0; i < requests; ++i) {
    StartDetail d;
    d.detail.sampleType = IntfEvent;
    d.detail.interval = 1000;
    d.instructions = std::make_unique<char[]>(1);
    d.predicate.reset(thresholds());
    ContextInfo context{static_cast<uint32_t>(5000 + requests * 100 + i), 0};
    manager->AddRequest(std::move(d), &context);
  }
  std::vector<char> row(static_cast<size_t>(meta->getRowSize()), ' ');
  qfn::StoreLE32(reinterpret_cast<uint8_t*>(row.data() + 56), 7);
  for (auto _ : state) manager->EventArrived(row.data(), meta->getRowSize());
  state.SetItemsProcessed(state.iterations());
  state.counters["rows_sent"] = static_cast<double>(server->rows);
  // The table stays registered with its requests until the process ends.
  meta.release();
}
BENCHMARK(BM_EventArrived)->Arg(1)->Arg(10)->Arg(50);

}  // namespace

QBENCH_MAIN({{"time per 10,000 rows, warm: sendDataToNovem / hand-written loop",
              "BM_SendDataToNovem", "BM_HandWrittenRows"},
             {"time per 10,000 rows, a request's first sample: sendDataToNovem / hand-written loop",
              "BM_SendDataToNovemCold", "BM_HandWrittenRowsCold"}})
