// Every benchmark is measured against a peer doing the same work (plain pthreads, a hash
// map, raw sockets, ICU, nginx ...) in the same run. A benchmark program names its pairs
// and ends with QBENCH_MAIN: the ratio of each pair is printed from the very runs the
// table above it reports, and added to the summary file of `make bench`.
#pragma once

#include <string>
#include <vector>

#include "qbench/bench_run.h"

namespace qbench {

// Which way a ratio is good: a time or a cost is better lower, a rate better higher.
enum class Better {
  kByFigure,  // from the figure: lower for the real time and for counters of times and
              // costs (a word of the name, "_" between words, is "us", "ms", "cpu",
              // "switches", "pdus" or "late"), higher for every other counter (rates,
              // counts delivered)
  kLower,
  kHigher,
};

struct Ratio {
  // What is compared, as the summary shows it ("time per lookup: broker / hash map").
  std::string what;
  // The two runs: every run named `ours` or `ours` followed by "/" and its arguments is
  // paired with the run named alike with `peer` in its place ("BM_Pipe/64/real_time" with
  // "BM_RawTcp/64/real_time").
  // An empty `peer` compares two figures of the same run.
  std::string ours;
  std::string peer;
  // The figure compared: empty for the real time per iteration, else the name of a
  // counter of the runs ("requests_per_second").
  std::string counter;
  std::string peer_counter;  // with an empty peer: the counter of the same run
  Better better = Better::kByFigure;
  // A counter of both runs shown beside the ratio, in its "what" ("... (syncs 3 / 1)"):
  // what the two sides did differently that the figure depends on. A run without it fails
  // the pair.
  std::string beside;
  // The pair sets two ways of the suite's own against each other (a first call against the
  // ones after it, one provider against another): its row is marked "self: " before its
  // "what", as no peer's figure.
  bool self = false;
};

// True when the ratio is better the lower it is.
bool LowerIsBetter(const Ratio& ratio);

// Where the benchmarks run: as the machine schedules their threads, or also a second
// time with every thread of the process on one CPU (a hand-off between threads then costs
// a switch on that CPU instead of a wake-up on another).
enum class Placement { kUnpinned, kUnpinnedAndPinned };

// Runs the benchmarks the command line selects, each for at least 0.2 s unless the command
// line, the benchmark or QUENDAL_BENCH_LONG (the library's 0.5 s) says otherwise, prints
// each ratio as a line "ratio ...", and appends one line per ratio to the file named by
// QUENDAL_BENCH_SUMMARY when it is set (a relative name is taken from the working
// directory at the start):
// program <TAB> what <TAB> ours <TAB> peer <TAB> ratio <TAB> "lower" or "higher" (which
// is better). With kUnpinnedAndPinned the pinned run's ratios follow, their "what" ending
// in " (pinned)": this process, its peers and the doubles they talk to are on one CPU
// (PeerCpus::PinWithPeers). Returns 0, or 1 when a benchmark reported an error, a
// selected pair lacks its peer's run, the process and its peers could not be pinned, the
// summary could not be written or QUENDAL_TEST_ROOT, where a benchmark keeps its files,
// is not an absolute path of a directory (then no benchmark runs). A peer figure of zero
// is a figure: the ratio is 1 when ours is zero too, else infinite ("inf"); a figure that
// is not there at all fails. A pair is selected when the command line's filter would let
// a benchmark named `ours` run; a selected pair none of whose runs is there fails too (a
// misnamed pair would be missing from the summary). Every such failure is a line of the
// summary too, with "failed" for its ratio and why in place of the direction: a pair
// whose run or peer run reported an error, one without its peer's figure, a selected
// pair without runs, a pinning refused, a missing root. Each line of the summary is
// printed as a ratio line, so that make bench can count them.
int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios,
                  Placement placement = Placement::kUnpinned);

}  // namespace qbench

// The main of a benchmark program: its benchmarks run unpinned and pinned, and both
// placements' ratios are printed.
#define QBENCH_MAIN_PINNED_TOO(...)                                                               \
  int main(int argc, char** argv) {                                                               \
    return qbench::RunWithRatios(argc, argv, __VA_ARGS__, qbench::Placement::kUnpinnedAndPinned); \
  }

#define QBENCH_MAIN(...) QBENCH_MAIN_PINNED_TOO(__VA_ARGS__)

// The main of a program whose runs only wait (sampling windows, silent nodes, loss): a
// second placement doubles the waiting and tells little, so the pinned runs come only
// with the long forms (QUENDAL_BENCH_LONG).
#define QBENCH_MAIN_WAITS(...)                                                              \
  int main(int argc, char** argv) {                                                         \
    return qbench::RunWithRatios(argc, argv, __VA_ARGS__,                                   \
                                 qbench::LongRuns() ? qbench::Placement::kUnpinnedAndPinned \
                                                    : qbench::Placement::kUnpinned);        \
  }
