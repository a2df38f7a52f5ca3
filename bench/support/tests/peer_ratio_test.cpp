// The benchmark programs' main: a ratio from the runs it reports, and a failure when a
// benchmark reports an error, a pair lacks its peer's run or a selected pair has no run.
#include "qbench/peer_ratio.h"

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qtest/case_directory.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/report_line.h"

namespace {

void BM_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  state.counters["rate"] = 30;
  state.counters["wanted"] = 20;
  state.counters["idle"] = 0;
  state.counters["syncs"] = 3;
}
BENCHMARK(BM_Ours)->Arg(1)->Iterations(10);

void BM_Peer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  state.counters["rate"] = 10;
  state.counters["idle"] = 0;
  state.counters["syncs"] = 1;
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

// What the two sides did differently beside the ratio: a counter of both runs, shown in
// the row's "what"; a run without it fails the pair.
TEST(PeerRatio, ACounterBesideTheRatioIsShownOrFailsThePair) {
  const struct {
    const char* beside;
    int result;
    const char* summary;
  } cases[] = {
      {"syncs", 0,
       "bench_self\trate: ours / peer (syncs 3 / 1)\tBM_Ours/1/iterations:10\t"
       "BM_Peer/1/iterations:10\t3.000\thigher\n"},
      {"wanted", 1,
       "bench_self\trate: ours / peer\tBM_Ours/1/iterations:10\tBM_Peer/1/iterations:10\t"
       "failed\tno counter wanted in both runs\n"},
  };
  std::string dir = qtest::NamedDirectory("peer_ratio_beside", true);
  int n = 0;
  for (const auto& c : cases) {
    qbench::Ratio ratio{"rate: ours / peer", "BM_Ours", "BM_Peer", "rate"};
    ratio.beside = c.beside;
    std::string summary = dir + "/summary" + std::to_string(n++) + ".tsv";
    EXPECT_EQ(RunBenchmarks("BM_Ours|BM_Peer", summary, {ratio}), c.result) << c.beside;
    EXPECT_EQ(Read(summary), c.summary) << c.beside;
  }
}

// A pair of two ways of the suite's own is a "self" row, never read as a peer's ratio.
TEST(PeerRatio, APairOfTheSuiteAgainstItselfIsASelfRow) {
  qbench::Ratio ratio{"rate: first / later", "BM_Ours", "BM_Peer", "rate"};
  ratio.self = true;
  std::string summary = qtest::NamedDirectory("peer_ratio_self", true) + "/summary.tsv";
  EXPECT_EQ(RunBenchmarks("BM_Ours|BM_Peer", summary, {ratio}), 0);
  EXPECT_EQ(Read(summary),
            "bench_self\tself: rate: first / later\tBM_Ours/1/iterations:10\t"
            "BM_Peer/1/iterations:10\t3.000\thigher\n");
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

// A program of one benchmark that changes the working directory, run by its main in a
// process of its own (the environment and the directory are the case's): prints its
// result.
QTEST_CHILD(WanderingProgram) {
  const std::string elsewhere = std::getenv("WANDER_TO");
  benchmark::RegisterBenchmark("BM_Wanders", [elsewhere](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
    state.counters["rate"] = 2;
    state.counters["wanted"] = 1;
    if (chdir(elsewhere.c_str()) != 0) state.SkipWithError("no directory to go to");
  })->Iterations(1);
  std::string program = "bench_self", filter = "--benchmark_filter=^BM_Wanders/";
  char* argv[] = {program.data(), filter.data(), nullptr};
  std::printf("RESULT result=%d \n",
              qbench::RunWithRatios(
                  2, argv, {{"rate: wanders / wanted", "BM_Wanders", "", "rate", "wanted"}}));
}

// Where the rows go and where the files go: a summary that cannot be written fails the
// program (its rows would be missing from make bench's table), one named relative to the
// start stays there when a benchmark changes the working directory, and a program without
// an absolute QUENDAL_TEST_ROOT runs nothing (its files would land anywhere).
TEST(PeerRatio, TheSummaryAndTheRootMustBeThere) {
  const std::string dir = qtest::NamedDirectory("peer_ratio_places", true);
  const std::string root = std::getenv("QUENDAL_TEST_ROOT");
  const std::string elsewhere = qtest::NamedDirectory("peer_ratio_places/elsewhere", true);
  const std::string row =
      "bench_self\trate: wanders / wanted\tBM_Wanders/iterations:1\twanted\t2.000\thigher\n";
  const std::string no_root =
      " is not the absolute path of a directory: a benchmark keeps its files there (make bench "
      "gives each program one)\n";
  const struct {
    const char* name;
    std::string summary;  // as QUENDAL_BENCH_SUMMARY names it, from dir
    std::string test_root;
    int result;
    std::string rows;  // what dir/summary.tsv holds after
  } cases[] = {
      {"absolute", dir + "/summary.tsv", root, 0, row},
      {"relative, the benchmark changing directory", "summary.tsv", root, 0, row},
      {"in a missing directory", dir + "/missing/summary.tsv", root, 1, ""},
      {"without a root", dir + "/summary.tsv", "", 1,
       "bench_self\tthe program\t-\t-\tfailed\tQUENDAL_TEST_ROOT (not set)" + no_root},
      {"with a relative root", dir + "/summary.tsv", "relative/root", 1,
       "bench_self\tthe program\t-\t-\tfailed\tQUENDAL_TEST_ROOT (relative/root)" + no_root},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir + "/summary.tsv");
    qtest::ChildProcess child({qtest::SelfProgram(), "--child", "WanderingProgram"},
                              {"QUENDAL_TEST_ROOT=" + c.test_root,
                               "QUENDAL_BENCH_SUMMARY=" + c.summary, "WANDER_TO=" + elsewhere},
                              dir);
    EXPECT_EQ(qtest::Field(child.WaitFor("RESULT", 60), "result"), std::to_string(c.result))
        << c.name << child.seen();
    EXPECT_EQ(child.Finish(60), 0) << c.name << child.seen();
    EXPECT_EQ(Read(dir + "/summary.tsv"), c.rows) << c.name;
  }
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
  // Benchmark programs that print and append their ratio lines as the shared main does.
  auto program = [&](const std::string& name, const std::string& line, int status) {
    std::ofstream(tree + "/bin/" + name)
        << "#!/bin/sh\necho 'ratio of " << name << "'\nprintf '%s\\n' '" << line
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

// make bench's script, with programs that tell what they were given: each program runs in
// a folder of its own, made for it and removed after it, which is its QUENDAL_TEST_ROOT,
// its TMPDIR and its working directory, and the summary's path is absolute, so that a
// program that changes its directory still writes its rows (the tree is named relative).
TEST(BenchScript, EachProgramRunsInAFolderOfItsOwnWithAnAbsoluteSummary) {
  const std::string parent = qtest::NamedDirectory("bench_folder", true);
  const std::string tree = parent + "/tree";
  ASSERT_EQ(system(("mkdir -p " + tree + "/bin " + tree + "/tmp").c_str()), 0);
  std::ofstream(tree + "/bin/bench_probe")
      << "#!/bin/sh\n"
      << "{ echo \"root=$QUENDAL_TEST_ROOT\"; echo \"tmp=$TMPDIR\"; echo \"cwd=$(pwd)\";\n"
      << "  [ -d \"$QUENDAL_TEST_ROOT\" ] && echo made; } > " << tree << "/seen\n"
      << "echo 'ratio probe'\ncd /\n"
      << "printf 'bench_probe\\tprobe\\tBM_A\\tBM_B\\t1.000\\tlower\\n' >> "
         "\"$QUENDAL_BENCH_SUMMARY\"\n";
  ASSERT_EQ(system(("chmod +x " + tree + "/bin/bench_probe").c_str()), 0);
  const std::string run = "cd " + parent + " && TMPDIR=" + tree +
                          "/tmp bash " BENCH_SCRIPT " tree > " + tree + "/out 2>&1";
  EXPECT_EQ(system(run.c_str()), 0) << Read(tree + "/out");
  EXPECT_NE(
      Read(tree + "/summary.md").find("| bench_probe | probe | BM_A | BM_B | 1.000 | lower |"),
      std::string::npos)
      << Read(tree + "/summary.md") << Read(tree + "/out");
  std::istringstream seen(Read(tree + "/seen"));
  std::string root_line, tmp_line, cwd_line, made;
  std::getline(seen, root_line);
  std::getline(seen, tmp_line);
  std::getline(seen, cwd_line);
  std::getline(seen, made);
  const std::string root = root_line.substr(root_line.find('=') + 1);
  EXPECT_EQ(root.rfind(tree + "/tmp/quendal-bench.", 0), 0u) << root_line;
  EXPECT_NE(Read(tree + "/output/bench_probe.txt").find("ratio probe"), std::string::npos);
  EXPECT_EQ(tmp_line, "tmp=" + root);
  EXPECT_EQ(cwd_line, "cwd=" + root);
  EXPECT_EQ(made, "made");
  EXPECT_TRUE(std::filesystem::is_empty(tree + "/tmp")) << "the program's folder is left";
}

// A program that cannot be given its folder (mktemp fails: a full disk) is failed without
// being run, never run with an empty QUENDAL_TEST_ROOT (whose files would land in the
// checkout); the next program runs as usual. A stand-in mktemp fails its first call.
TEST(BenchScript, AProgramWithoutAFolderFailsAloneAndIsNotRun) {
  const std::string tree = qtest::NamedDirectory("bench_no_folder", true);
  ASSERT_EQ(system(("mkdir -p " + tree + "/bin " + tree + "/path").c_str()), 0);
  std::ofstream(tree + "/path/mktemp")
      << "#!/bin/sh\nif [ ! -e " << tree << "/failed-once ]; then : > " << tree
      << "/failed-once; exit 1; fi\nexec /usr/bin/mktemp \"$@\"\n";
  for (const char* name : {"bench_a", "bench_b"})
    std::ofstream(tree + "/bin/" + name)
        << "#!/bin/sh\necho \"[$QUENDAL_TEST_ROOT]\" > " << tree << "/ran-" << name
        << "\necho 'ratio " << name << "'\nprintf '" << name
        << "\\tx\\tBM_A\\tBM_B\\t1.000\\tlower\\n' >> \"$QUENDAL_BENCH_SUMMARY\"\n";
  ASSERT_EQ(system(("chmod +x " + tree + "/path/mktemp " + tree + "/bin/*").c_str()), 0);
  const std::string run =
      "PATH=" + tree + "/path:$PATH bash " BENCH_SCRIPT " " + tree + " > " + tree + "/out 2>&1";
  EXPECT_NE(system(run.c_str()), 0);
  const std::string out = Read(tree + "/out"), summary = Read(tree + "/summary.md");
  EXPECT_FALSE(std::filesystem::exists(tree + "/ran-bench_a")) << Read(tree + "/ran-bench_a");
  EXPECT_NE(Read(tree + "/ran-bench_b"), "[]\n");
  EXPECT_NE(summary.find("| bench_a | the program | - | - | **failed** | no scratch folder could "
                         "be made under "),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("| bench_b | x | BM_A | BM_B | 1.000 | lower |"), std::string::npos)
      << summary;
  EXPECT_NE(out.find("Failed: bench_a\n"), std::string::npos) << out;
}

// Every ratio a program prints is a row of the summary: a program whose printed ratios and
// rows differ in number fails, though its own status is 0.
TEST(BenchScript, PrintedRatiosAndSummaryRowsMustAgree) {
  const struct {
    int printed, written;
    bool passes;
  } cases[] = {{2, 2, true}, {2, 1, false}, {0, 1, false}, {1, 0, false}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string tree = qtest::NamedDirectory("bench_rows" + std::to_string(n++), true);
    ASSERT_EQ(system(("mkdir -p " + tree + "/bin").c_str()), 0);
    std::ofstream script(tree + "/bin/bench_rows");
    script << "#!/bin/sh\n";
    for (int i = 0; i < c.printed; ++i) script << "echo 'ratio " << i << "'\n";
    for (int i = 0; i < c.written; ++i)
      script << "printf 'bench_rows\\tr" << i
             << "\\tBM_A\\tBM_B\\t1.000\\tlower\\n' >> \"$QUENDAL_BENCH_SUMMARY\"\n";
    script.close();
    ASSERT_EQ(system(("chmod +x " + tree + "/bin/bench_rows").c_str()), 0);
    const std::string run = "bash " BENCH_SCRIPT " " + tree + " > " + tree + "/out 2>&1";
    EXPECT_EQ(system(run.c_str()) == 0, c.passes) << c.printed << " " << c.written;
    const std::string row = "| bench_rows | the summary | - | - | **failed** | " +
                            std::to_string(c.printed) + " ratios printed, " +
                            std::to_string(c.written) + " rows in the summary |";
    EXPECT_EQ(Read(tree + "/summary.md").find(row) != std::string::npos, !c.passes)
        << Read(tree + "/summary.md");
  }
}

}  // namespace
