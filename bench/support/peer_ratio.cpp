#include "qbench/peer_ratio.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "qbench/peer_cpus.h"
#include "qbench/scratch.h"
#include "summary_file.h"

namespace qbench {
namespace {

struct Measured {
  double real_time = 0;  // per iteration, in the run's time unit
  std::map<std::string, double> counters;
};

// Keeps what each run measured while the console shows it as usual. With repetitions
// the median of a benchmark's repetitions stands for it, not its last repetition.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      if (run.error_occurred) {
        ++errors_;
        failed_[median ? run.run_name.str() : run.benchmark_name()] = run.error_message;
        continue;
      }
      Measured m;
      m.real_time = run.GetAdjustedRealTime();
      for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
      runs_[median ? run.run_name.str() : run.benchmark_name()] = m;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, Measured>& runs() const { return runs_; }
  // The runs that reported an error, with its message.
  const std::map<std::string, std::string>& failed() const { return failed_; }
  int errors() const { return errors_; }

 private:
  std::map<std::string, Measured> runs_;
  std::map<std::string, std::string> failed_;
  int errors_ = 0;
};

bool Figure(const Measured& m, const std::string& counter, double* value) {
  if (counter.empty()) {
    *value = m.real_time;
    return true;
  }
  auto c = m.counters.find(counter);
  if (c == m.counters.end()) return false;
  *value = c->second;
  return true;
}

// A peer figure of zero is measured like any other (a lateness of 0 ms): the same zero
// on our side matches it, 1, and anything else is infinitely off it.
double RatioOf(double ours, double peer) {
  if (peer != 0) return ours / peer;
  return ours == 0 ? 1 : std::copysign(std::numeric_limits<double>::infinity(), ours);
}

std::string ProgramName(const char* path) {
  std::string name = path != nullptr ? path : "bench";
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Whether the command line's benchmark filter lets the runs named `ours` run, as the
// library reads it: empty or "all" is every benchmark, a leading "-" negates, else an
// extended regular expression searched for in the name. A filter that cannot be compiled
// selects nothing (the library refuses it anyway).
bool Selected(const std::string& ours) {
  std::string filter = benchmark::GetBenchmarkFilter();
  if (filter.empty() || filter == "all") return true;
  bool negated = filter[0] == '-';
  if (negated) filter.erase(0, 1);
  try {
    bool found = std::regex_search(ours, std::regex(filter, std::regex::extended));
    return found != negated;
  } catch (const std::regex_error&) {
    return false;
  }
}

// Whether `name` is a run of the benchmark `base`: the name itself, or it followed by "/"
// and the run's arguments.
bool RunOf(const std::string& name, const std::string& base) {
  return name.compare(0, base.size(), base) == 0 &&
         (name.size() == base.size() || name[base.size()] == '/');
}

// Prints the ratio of every pair found in the runs and appends it to the summary. A pair
// whose run or peer run reported an error, or whose peer gave no figure, is a failure
// with a row marked failed. When benchmarks ran (not a listing), a selected pair none of
// whose runs is there (a name that matches no benchmark) is a failure too: its ratio
// would be missing from the summary.
int PrintRatios(const std::string& program, const std::vector<Ratio>& ratios,
                const KeepingReporter& reporter, const char* placement, Summary* summary) {
  const std::map<std::string, Measured>& runs = reporter.runs();
  const std::map<std::string, std::string>& failed = reporter.failed();
  int failures = 0;
  for (const Ratio& r : ratios) {
    const std::string what = (r.self ? "self: " : "") + r.what + placement;
    // Our side's runs, whether they measured or failed.
    std::vector<std::string> names;
    for (const auto& [name, ours] : runs)
      if (RunOf(name, r.ours)) names.push_back(name);
    for (const auto& [name, message] : failed)
      if (RunOf(name, r.ours)) names.push_back(name);
    for (const std::string& name : names) {
      std::string peer_name = r.peer.empty() ? name : r.peer + name.substr(r.ours.size());
      std::string shown_peer = r.peer.empty() ? r.peer_counter : peer_name;
      std::string why;
      auto ours = runs.find(name);
      auto peer = runs.find(peer_name);
      double a = 0, b = 0;
      if (ours == runs.end()) {
        why = failed.at(name);
      } else if (!r.peer.empty() && failed.count(peer_name) > 0) {
        why = "its peer failed: " + failed.at(peer_name);
      } else if (peer == runs.end() || !Figure(ours->second, r.counter, &a) ||
                 !Figure(peer->second, r.peer.empty() ? r.peer_counter : r.counter, &b)) {
        why = r.peer.empty() ? "no counter " + r.peer_counter + " in the run"
                             : "no figure of its peer " + peer_name;
      }
      std::string shown_what = what;
      if (why.empty() && !r.beside.empty()) {
        double ours_beside = 0, peer_beside = 0;
        if (!Figure(ours->second, r.beside, &ours_beside) ||
            !Figure(peer->second, r.beside, &peer_beside)) {
          why = "no counter " + r.beside + " in both runs";
        } else {
          char figures[96];
          std::snprintf(figures, sizeof figures, " (%s %.3g / %.3g)", r.beside.c_str(), ours_beside,
                        peer_beside);
          shown_what += figures;
        }
      }
      if (!why.empty()) {
        summary->Add(program, what, name, shown_peer, "failed", why);
        ++failures;
        continue;
      }
      const char* better = LowerIsBetter(r) ? "lower" : "higher";
      char ratio[64];
      std::snprintf(ratio, sizeof ratio, "%.3f", RatioOf(a, b));
      summary->Add(program, shown_what, name, shown_peer, ratio, better);
    }
    if (names.empty() && (!runs.empty() || !failed.empty()) && Selected(r.ours)) {
      summary->Add(program, what, r.ours, r.peer.empty() ? r.peer_counter : r.peer, "failed",
                   "no run of this name");
      ++failures;
    }
  }
  return failures;
}

// The command line with the short form's minimum time of a benchmark (kShortMinimumTime
// instead of the library's 0.5 s), unless the long forms are asked for or the command line
// gives one; a benchmark's own MinTime or Iterations still rules. The vector ends with the
// null argv has.
constexpr char kShortMinimumTime[] = "--benchmark_min_time=0.2";

std::vector<char*> WithShortMinimumTime(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  bool given = false;
  for (int i = 1; i < argc; ++i)
    given = given || std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
  if (!given && !LongRuns()) arguments.push_back(const_cast<char*>(kShortMinimumTime));
  arguments.push_back(nullptr);
  return arguments;
}

}  // namespace

bool LowerIsBetter(const Ratio& ratio) {
  if (ratio.better != Better::kByFigure) return ratio.better == Better::kLower;
  if (ratio.counter.empty()) return true;
  // The counter's words, as "_" separates them.
  size_t start = 0;
  while (start <= ratio.counter.size()) {
    size_t end = ratio.counter.find('_', start);
    if (end == std::string::npos) end = ratio.counter.size();
    std::string word = ratio.counter.substr(start, end - start);
    for (const char* cost : {"us", "ms", "cpu", "switches", "pdus", "late"})
      if (word == cost) return true;
    start = end + 1;
  }
  return false;
}

int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios, Placement placement) {
  std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
  std::vector<char*> arguments = WithShortMinimumTime(argc, argv);
  argc = static_cast<int>(arguments.size()) - 1;
  argv = arguments.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Summary summary;
  std::string why;
  if (!summary.Open(&why)) {
    std::printf("%s\n", why.c_str());
    return 1;
  }
  // The peers a benchmark starts, and what they start, stay within reach of the pin.
  PeerCpus::KeepPeersUnder();
  if (ScratchRoot(&why).empty()) {
    summary.Add(program, "the program", "-", "-", "failed", why);
    if (!summary.Write(&why)) std::printf("%s\n", why.c_str());
    return 1;
  }
  KeepingReporter unpinned;
  benchmark::RunSpecifiedBenchmarks(&unpinned);
  KeepingReporter pinned;
  bool pinning = placement == Placement::kUnpinnedAndPinned;
  std::string pin_refused;
  if (pinning) {
    if (PeerCpus::PinWithPeers(&pin_refused)) {
      std::printf(
          "The same benchmarks with every thread of this process and its peers on one "
          "CPU:\n");
      std::fflush(stdout);
      benchmark::RunSpecifiedBenchmarks(&pinned);
    } else {
      std::printf("Could not pin the process and its peers to one CPU (%s): no pinned figures\n",
                  pin_refused.c_str());
      pinning = false;
    }
  }
  benchmark::Shutdown();

  int failures = unpinned.errors() + pinned.errors();
  failures += PrintRatios(program, ratios, unpinned, "", &summary);
  if (pinning) failures += PrintRatios(program, ratios, pinned, " (pinned)", &summary);
  if (!pinning && placement == Placement::kUnpinnedAndPinned) {
    summary.Add(program, "every pair (pinned)", "-", "-", "failed",
                "the process and its peers could not be pinned to one CPU: " + pin_refused);
    ++failures;
  }
  int errors = unpinned.errors() + pinned.errors();
  if (errors > 0) std::printf("%d benchmark runs reported an error\n", errors);
  if (!summary.Write(&why)) {
    std::printf("%s\n", why.c_str());
    ++failures;
  }
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

}  // namespace qbench
