// The benchmark programs' main: a ratio from the runs it reports, and a failure when a
// benchmark reports an error, a pair lacks its peer's run or a selected pair has no run.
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

TEST(PeerRatio, PrintsEachPairAndFailsOnErrorsAndMissingRuns) {
  // The last pair names a benchmark that does not exist: a filter that selects it fails.
  const std::vector<qbench::Ratio> ratios = {
      {"rate: ours / peer", "BM_Ours", "BM_Peer", "rate"},
      {"rate: ours / wanted", "BM_Ours", "", "rate", "wanted"},
      {"rate: misnamed / peer", "BM_Missing", "BM_Peer", "rate"}};
  const struct {
    const char* filter;
    int result;
    const char* summary;  // the lines added to the summary file
  } cases[] = {
      {"BM_Ours|BM_Peer", 0,
       "bench_self\trate: ours / peer\tBM_Ours/1/iterations:10\tBM_Peer/1/iterations:10\t3.000\t"
       "higher\n"
       "bench_self\trate: ours / wanted\tBM_Ours/1/iterations:10\twanted\t1.500\thigher\n"},
      {"BM_Ours", 1,
       "bench_self\trate: ours / wanted\tBM_Ours/1/iterations:10\twanted\t1.500\thigher\n"},
      {"BM_Peer", 0, ""},
      {"BM_Failing", 1, ""},
      {"BM_Peer|BM_Missing", 1, ""},
      {"BM_Missing", 0, ""},  // nothing ran at all, as with --benchmark_list_tests
      {"-BM_Failing|BM_Varying", 1,
       "bench_self\trate: ours / peer\tBM_Ours/1/iterations:10\tBM_Peer/1/iterations:10\t3.000\t"
       "higher\n"
       "bench_self\trate: ours / wanted\tBM_Ours/1/iterations:10\twanted\t1.500\thigher\n"},
      {"-BM_Failing|BM_Varying|BM_Missing", 0,
       "bench_self\trate: ours / peer\tBM_Ours/1/iterations:10\tBM_Peer/1/iterations:10\t3.000\t"
       "higher\n"
       "bench_self\trate: ours / wanted\tBM_Ours/1/iterations:10\twanted\t1.500\thigher\n"},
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
            "BM_Peer/1/iterations:10\t0.300\thigher\n");
}

TEST(PeerRatio, ATimeOrACostIsBetterLowerARateHigher) {
  using qbench::Better;
  const struct {
    const char* counter;
    Better better;
    bool lower;
  } cases[] = {
      {"", Better::kByFigure, true},  // the real time per iteration
      {"p99_us", Better::kByFigure, true},
      {"late_ms_mean", Better::kByFigure, true},
      {"delay_ms_worst", Better::kByFigure, true},
      {"cpu_per_collection", Better::kByFigure, true},
      {"switches", Better::kByFigure, true},
      {"requests_per_second", Better::kByFigure, false},
      {"items_per_second", Better::kByFigure, false},
      {"goal_worst_ms", Better::kByFigure, true},
      {"delivered_pct", Better::kByFigure, false},
      {"samples", Better::kByFigure, false},
      {"requests_per_second", Better::kLower, true},
      {"", Better::kHigher, false},
  };
  for (const auto& c : cases) {
    qbench::Ratio ratio{"what", "BM_Ours", "BM_Peer", c.counter};
    ratio.better = c.better;
    EXPECT_EQ(qbench::LowerIsBetter(ratio), c.lower) << c.counter;
  }
}

// The summary table of make bench: one row per ratio line of every program, a "|" inside
// a field kept inside its cell, the direction shown; a failing program fails the run.
TEST(BenchSummary, EveryRatioIsOneRowWithItsDirection) {
  std::string tree = qtest::NamedDirectory("bench_summary", true);
  ASSERT_EQ(system(("mkdir -p " + tree + "/bin").c_str()), 0);
  // Benchmark programs that append their ratio lines as the shared main does.
  auto program = [&](const std::string& name, const std::string& line, int status) {
    std::ofstream(tree + "/bin/" + name)
        << "#!/bin/sh\nprintf '%s\\n' '" << line
        << "' | tr '~' '\\t' >> \"$QUENDAL_BENCH_SUMMARY\"\nexit " << status << "\n";
    return system(("chmod +x " + tree + "/bin/" + name).c_str());
  };
  ASSERT_EQ(
      program("bench_one", "bench_one~latency | p99: ours / peer~BM_A/x~BM_B/x~1.500~lower", 0), 0);
  ASSERT_EQ(program("bench_two", "bench_two~rate: ours / peer~BM_C~BM_D~0.500~higher", 0), 0);
  std::string run = "bash " BENCH_SCRIPT " " + tree + " > " + tree + "/out 2>&1";
  EXPECT_EQ(system(run.c_str()), 0) << Read(tree + "/out");
  EXPECT_EQ(Read(tree + "/summary.md"),
            "| program | compares | run | peer | ratio | better |\n"
            "|---|---|---|---|---|---|\n"
            "| bench_one | latency \\| p99: ours / peer | BM_A/x | BM_B/x | 1.500 | lower |\n"
            "| bench_two | rate: ours / peer | BM_C | BM_D | 0.500 | higher |\n");
  // A program whose peer figure was missing ends with status 1: the run fails after all ran.
  ASSERT_EQ(program("bench_three", "bench_three~x: ours / peer~BM_E~BM_F~2.000~lower", 1), 0);
  EXPECT_NE(system(run.c_str()), 0);
  EXPECT_NE(Read(tree + "/out").find("Failed: bench_three"), std::string::npos)
      << Read(tree + "/out");
  EXPECT_NE(Read(tree + "/summary.md").find("| bench_two |"), std::string::npos);
}

}  // namespace
