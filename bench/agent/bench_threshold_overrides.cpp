// A sample's threshold test of 10,000 rows through the override wrapper, with a tree of
// 0, 1 and 10 keys, against the situation's own predicate alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "own_threshold.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qgn/builtin_table.h"
#include "qgn/predicate.h"
#include "qgnlimits/thresholds.h"

namespace {

constexpr int kRows = 10000;
// NAME char 8 at 0, VALUE long at 8.
const BuiltinColumn kColumns[] = {{"name", "NAME", 0, 8, IntfChar},
                                  {"value", "VALUE", 8, 4, IntfLong}};
constexpr uint32_t kRowSize = 12;

class BenchRequest : public BuiltinRequest {
 public:
  explicit BenchRequest(StartDetail start, ContextInfo* context)
      : BuiltinRequest(std::move(start), context, nullptr, "bench", kColumns, 2, kRowSize, 4) {}
  int TakeSample() override { return 0; }
};

BenchRequest* MakeRequest(const std::string& situation) {
  StartDetail start;
  start.detail.sampleType = IntfException;
  start.detail.interval = 60000;
  strncpy(start.detail.situationName, situation.c_str(), sizeof(start.detail.situationName) - 1);
  start.instructions = std::make_unique<char[]>(1);
  ContextInfo context{1, 0};
  return new BenchRequest(std::move(start), &context);
}

// Rows named k0 .. k19 in turn, so that half of them meet no key of a 10-key tree.
std::vector<char> Rows() {
  std::vector<char> rows(static_cast<size_t>(kRows) * kRowSize, ' ');
  for (int i = 0; i < kRows; ++i) {
    char* row = rows.data() + static_cast<size_t>(i) * kRowSize;
    std::string name = "k" + std::to_string(i % 20);
    memcpy(row, name.data(), name.size());
    int32_t value = i % 100;
    memcpy(row + 8, &value, 4);
  }
  return rows;
}

void Measure(benchmark::State& state, bool wrapped) {
  int keys = static_cast<int>(state.range(0));
  std::string situation = "BENCH" + std::to_string(keys);
  std::string text = "<situation name=\"" + situation + "\">";
  for (int k = 0; k < keys; ++k) {
    text += "<key column=\"NAME\" value=\"k" + std::to_string(k) +
            "\"><threshold column=\"VALUE\" value=\"" + std::to_string(k * 5) + "\"/></key>";
  }
  text += "</situation>";
  QGN_PredicateParserBuffer(text.c_str(), static_cast<int>(text.size()));
  BenchRequest* request = MakeRequest(situation);
  Novem_Predicate* predicate = limitstest::OwnValueThreshold();
  if (wrapped) predicate = QGN_GetPredicate(request, predicate);
  if (wrapped && predicate->Kind() != 2) state.SkipWithError("the situation was not wrapped");
  std::vector<char> rows = Rows();
  for (auto _ : state) {
    int exceptions = 0;
    for (int i = 0; i < kRows; ++i) {
      exceptions +=
          predicate->CheckForException(request, rows.data() + static_cast<size_t>(i) * kRowSize);
    }
    benchmark::DoNotOptimize(exceptions);
  }
  delete predicate;
  request->Stop();
}

void BM_Wrapped(benchmark::State& state) { Measure(state, true); }
void BM_Plain(benchmark::State& state) { Measure(state, false); }
BENCHMARK(BM_Wrapped)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Plain)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The situations' operations log goes to the run's directory, not the working one.
  setenv("VEXO_LOG_PATH", qbench::ScratchDirectory("bench-threshold-overrides").c_str(), 1);
  return qbench::RunWithRatios(argc, argv,
                               {{"time per 10,000 rows, no key: override wrapper / own predicate",
                                 "BM_Wrapped/0/real_time", "BM_Plain/0/real_time"},
                                {"time per 10,000 rows, 1 key: override wrapper / own predicate",
                                 "BM_Wrapped/1/real_time", "BM_Plain/1/real_time"},
                                {"time per 10,000 rows, 10 keys: override wrapper / own predicate",
                                 "BM_Wrapped/10/real_time", "BM_Plain/10/real_time"}},
                               qbench::Placement::kUnpinnedAndPinned);
}
