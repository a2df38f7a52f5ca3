// The benchmark programs' main: a ratio from the runs it reports, and a failure when a
// benchmark reports an error or a pair lacks its peer's run.
#include "qbench/peer_ratio.h"

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/case_directory.h"

namespace {

void BM_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  state.counters["rate"] = 30;
  state.counters["wanted"] = 20;
}
BENCHMARK(BM_Ours)->Arg(1)->Iterations(10);

void BM_Peer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  state.counters["rate"] = 10;
}
BENCHMARK(BM_Peer)->Arg(1)->Iterations(10);

// Its rate is 1, 3 and 100 in turn: repeated three times, its median is 3, its last 100
// (against the peer's 10: 0.3, not 10).
void BM_Varying(benchmark::State& state) {
  static const double kRates[] = {1, 3, 100};
  static int run = 0;
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  state.counters["rate"] = kRates[run++ % 3];
}
BENCHMARK(BM_Varying)->Arg(1)->Iterations(10);

void BM_Failing(benchmark::State& state) {
  for (auto _ : state) state.SkipWithError("no peer to talk to");
}
BENCHMARK(BM_Failing)->Iterations(1);

int RunBenchmarks(const std::string& filter, const std::string& summary,
                  const std::vector<qbench::Ratio>& ratios, int repetitions = 1) {
  setenv("QUENDAL_BENCH_SUMMARY", summary.c_str(), 1);
  std::string program = "bench_self", filter_option = "--benchmark_filter=" + filter;
  std::string repetitions_option = "--benchmark_repetitions=" + std::to_string(repetitions);
  char* argv[] = {program.data(), filter_option.data(), repetitions_option.data(), nullptr};
  return qbench::RunWithRatios(3, argv, ratios);
}

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PeerRatio, PrintsEachPairAndFailsOnErrorsAndMissingPeers) {
  const std::vector<qbench::Ratio> ratios = {{"rate: ours / peer", "BM_Ours", "BM_Peer", "rate"},
                                             {"rate: ours / wanted", "BM_Ours", "", "rate", "wanted"}};
  const struct {
    const char* filter;
    int result;
    const char* summary;  // the lines added to the summary file
  } cases[] = {
      {"BM_Ours|BM_Peer", 0,
       "bench_self\trate: ours / peer\tBM_Ours/1/iterations:10\tBM_Peer/1/iterations:10\t3.000\n"
       "bench_self\trate: ours / wanted\tBM_Ours/1/iterations:10\twanted\t1.500\n"},
      {"BM_Ours", 1, "bench_self\trate: ours / wanted\tBM_Ours/1/iterations:10\twanted\t1.500\n"},
      {"BM_Peer", 0, ""},
      {"BM_Failing", 1, ""},
  };
  std::string dir = qtest::NamedDirectory("peer_ratio", true);
  int n = 0;
  for (const auto& c : cases) {
    std::string summary = dir + "/summary" + std::to_string(n++) + ".tsv";
    EXPECT_EQ(RunBenchmarks(c.filter, summary, ratios), c.result) << c.filter;
    EXPECT_EQ(Read(summary), c.summary) << c.filter;
  }
}

TEST(PeerRatio, RepeatedRunsAreComparedByTheirMedians) {
  const std::vector<qbench::Ratio> ratios = {
      {"rate: varying / peer", "BM_Varying", "BM_Peer", "rate"}};
  std::string summary = qtest::NamedDirectory("peer_ratio", true) + "/summary.tsv";
  EXPECT_EQ(RunBenchmarks("BM_Varying|BM_Peer", summary, ratios, 3), 0);
  EXPECT_EQ(Read(summary),
            "bench_self\trate: varying / peer\tBM_Varying/1/iterations:10\t"
            "BM_Peer/1/iterations:10\t0.300\n");
}

}  // namespace
