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

#include "qbench/bench_run.h"
#include "qtest/case_directory.h"

namespace {

void BM_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  state.counters["rate"] = 30;
  state.counters["wanted"] = 20;
  state.counters["idle"] = 0;
}
BENCHMARK(BM_Ours)->Arg(1)->Iterations(10);

void BM_Peer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  state.counters["rate"] = 10;
  state.counters["idle"] = 0;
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

// Its fourth call fails.
void BM_RefusedPeer(benchmark::State& state) {
  int calls = 0;
  for (auto _ : state)
    if (!qbench::Require(state, ++calls < 4, "the peer refused")) break;
}
BENCHMARK(BM_RefusedPeer)->Arg(1)->Iterations(10);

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
       "bench_self\trate: ours / peer\tBM_Ours/1/iterations:10\tBM_Peer/1/iterations:10\tfailed\t"
       "no figure of its peer BM_Peer/1/iterations:10\n"
       "bench_self\trate: ours / wanted\tBM_Ours/1/iterations:10\twanted\t1.500\thigher\n"},
      {"BM_Peer", 0, ""},
      {"BM_Failing", 1, ""},
      {"BM_Peer|BM_Missing", 1,
       "bench_self\trate: misnamed / peer\tBM_Missing\tBM_Peer\tfailed\tno run of this name\n"},
      {"BM_Missing", 0, ""},  // nothing ran at all, as with --benchmark_list_tests
      {"-BM_Failing|BM_Varying|BM_RefusedPeer", 1,
       "bench_self\trate: ours / peer\tBM_Ours/1/iterations:10\tBM_Peer/1/iterations:10\t3.000\t"
       "higher\n"
       "bench_self\trate: ours / wanted\tBM_Ours/1/iterations:10\twanted\t1.500\thigher\n"
       "bench_self\trate: misnamed / peer\tBM_Missing\tBM_Peer\tfailed\tno run of this name\n"},
      {"-BM_Failing|BM_Varying|BM_Missing|BM_RefusedPeer", 0,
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

// A lateness of 0 ms is measured, not missing: it gives a ratio. A counter the peer's run
// does not have at all is still no figure.
TEST(PeerRatio, AZeroPeerFigureCountsAMissingOneFails) {
  const struct {
    qbench::Ratio ratio;
    int result;
    const char* summary;
  } cases[] = {
      {{"rate: ours / idle", "BM_Ours", "", "rate", "idle"},
       0,
       "bench_self\trate: ours / idle\tBM_Ours/1/iterations:10\tidle\tinf\thigher\n"},
      {{"idle: ours / peer", "BM_Ours", "BM_Peer", "idle"},
       0,
       "bench_self\tidle: ours / peer\tBM_Ours/1/iterations:10\tBM_Peer/1/iterations:10\t1.000\t"
       "higher\n"},
      {{"wanted: ours / peer", "BM_Ours", "BM_Peer", "wanted"},
       1,
       "bench_self\twanted: ours / peer\tBM_Ours/1/iterations:10\tBM_Peer/1/iterations:10\tfailed\t"
       "no figure of its peer BM_Peer/1/iterations:10\n"},
      {{"rate: ours / absent", "BM_Ours", "", "rate", "absent"},
       1,
       "bench_self\trate: ours / absent\tBM_Ours/1/iterations:10\tabsent\tfailed\t"
       "no counter absent in the run\n"},
  };
  std::string dir = qtest::NamedDirectory("peer_ratio_zero", true);
  int n = 0;
  for (const auto& c : cases) {
    std::string summary = dir + "/summary" + std::to_string(n++) + ".tsv";
    EXPECT_EQ(RunBenchmarks("BM_Ours|BM_Peer", summary, {c.ratio}), c.result) << c.ratio.what;
    EXPECT_EQ(Read(summary), c.summary) << c.ratio.what;
  }
}

// A run that reported an error fails every pair it is in, each with a row marked failed
// that says why, whichever side of the pair it is.
TEST(PeerRatio, AFailedRunIsAFailedRowOfEachOfItsPairs) {
  const struct {
    qbench::Ratio ratio;
    const char* summary;
  } cases[] = {
      {{"rate: failing / peer", "BM_Failing", "BM_Peer", "rate"},
       "bench_self\trate: failing / peer\tBM_Failing/iterations:1\tBM_Peer/iterations:1\tfailed\t"
       "no peer to talk to\n"},
      {{"rate: ours / refused", "BM_Ours", "BM_RefusedPeer", "rate"},
       "bench_self\trate: ours / refused\tBM_Ours/1/iterations:10\tBM_RefusedPeer/1/iterations:10\t"
       "failed\tits peer failed: the peer refused\n"},
      {{"rate: refused / wanted", "BM_RefusedPeer", "", "rate", "wanted"},
       "bench_self\trate: refused / wanted\tBM_RefusedPeer/1/iterations:10\twanted\tfailed\t"
       "the peer refused\n"},
  };
  std::string dir = qtest::NamedDirectory("peer_ratio_failed", true);
  int n = 0;
  for (const auto& c : cases) {
    std::string summary = dir + "/summary" + std::to_string(n++) + ".tsv";
    EXPECT_EQ(RunBenchmarks("BM_Ours|BM_Failing|BM_RefusedPeer", summary, {c.ratio}), 1)
        << c.ratio.what;
    EXPECT_EQ(Read(summary), c.summary) << c.ratio.what;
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
// a field kept inside its cell, the direction shown, then the seconds each program took;
// a failing program fails the run, its rows marked failed, a program that wrote none
// given one.
TEST(BenchSummary, EveryRatioIsOneRowWithItsDirectionAndFailuresAreMarked) {
  std::string tree = qtest::NamedDirectory("bench_summary", true);
  ASSERT_EQ(system(("mkdir -p " + tree + "/bin").c_str()), 0);
  // Benchmark programs that append their ratio lines as the shared main does.
  auto program = [&](const std::string& name, const std::string& line, int status) {
    std::ofstream(tree + "/bin/" + name)
        << "#!/bin/sh\nprintf '%s\\n' '" << line
        << "' | tr '~' '\\t' >> \"$QUENDAL_BENCH_SUMMARY\"\nexit " << status << "\n";
    return system(("chmod +x " + tree + "/bin/" + name).c_str());
  };
  const std::string table =
      "| program | compares | run | peer | ratio | better |\n"
      "|---|---|---|---|---|---|\n"
      "| bench_one | latency \\| p99: ours / peer | BM_A/x | BM_B/x | 1.500 | lower |\n"
      "| bench_two | rate: ours / peer | BM_C | BM_D | 0.500 | higher |\n";
  ASSERT_EQ(
      program("bench_one", "bench_one~latency | p99: ours / peer~BM_A/x~BM_B/x~1.500~lower", 0), 0);
  ASSERT_EQ(program("bench_two", "bench_two~rate: ours / peer~BM_C~BM_D~0.500~higher", 0), 0);
  std::string run = "bash " BENCH_SCRIPT " " + tree + " > " + tree + "/out 2>&1";
  EXPECT_EQ(system(run.c_str()), 0) << Read(tree + "/out");
  std::string summary = Read(tree + "/summary.md");
  EXPECT_EQ(summary.substr(0, table.size()), table);
  EXPECT_NE(summary.find("| program | seconds |\n|---|---|\n| bench_one | "), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("| all 2 | "), std::string::npos) << summary;

  // A program whose run failed ends with status 1 and its row says so; one that wrote no
  // row at all is given one. The run fails after all ran, naming both.
  ASSERT_EQ(
      program("bench_three", "bench_three~x: ours / peer~BM_E~BM_F~failed~the peer refused", 1), 0);
  std::ofstream(tree + "/bin/bench_four") << "#!/bin/sh\nexit 3\n";
  ASSERT_EQ(system(("chmod +x " + tree + "/bin/bench_four").c_str()), 0);
  EXPECT_NE(system(run.c_str()), 0);
  EXPECT_NE(Read(tree + "/out").find("Failed: bench_four bench_three"), std::string::npos)
      << Read(tree + "/out");
  summary = Read(tree + "/summary.md");
  for (const char* row : {"| bench_four | the program | - | - | **failed** | exit status 3 |\n",
                          "| bench_three | x: ours / peer | BM_E | BM_F | **failed** | the peer "
                          "refused |\n",
                          "| bench_two | rate: ours / peer | BM_C | BM_D | 0.500 | higher |\n"})
    EXPECT_NE(summary.find(row), std::string::npos) << row << summary;
}

}  // namespace
