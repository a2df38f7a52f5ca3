#include "qbench/peer_ratio.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <regex>
#include <string>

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
  int errors() const { return errors_; }

 private:
  std::map<std::string, Measured> runs_;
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

// Every thread of the process, and so every thread it starts later, runs on the CPU the
// caller runs on now. A thread that ends between the listing and its pinning needs none;
// one that a thread not yet pinned starts meanwhile would run anywhere, so the listing is
// walked again until a walk finds every thread pinned already. False when the kernel
// refuses, or the threads keep coming.
bool PinProcessToOneCpu() {
  int cpu = sched_getcpu();
  if (cpu < 0) return false;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  constexpr int kWalks = 16;
  for (int walk = 0; walk < kWalks; ++walk) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    bool pinned_one = false;
    bool refused = false;
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
      cpu_set_t now;
      if (sched_getaffinity(tid, sizeof now, &now) == 0 && CPU_EQUAL(&now, &one)) continue;
      if (sched_setaffinity(tid, sizeof one, &one) == 0)
        pinned_one = true;
      else if (errno != ESRCH)
        refused = true;
    }
    closedir(tasks);
    if (refused) return false;
    if (!pinned_one) return true;
  }
  return false;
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

// Prints the ratio of every pair found in the runs and appends it to the summary. When
// benchmarks ran (not a listing), a selected pair none of whose runs is there (a name
// that matches no benchmark, or a benchmark that failed) is a failure too: its ratio
// would be missing from the summary.
int PrintRatios(const std::string& program, const std::vector<Ratio>& ratios,
                const std::map<std::string, Measured>& runs, const char* placement, FILE* summary) {
  int failures = 0;
  for (const Ratio& r : ratios) {
    int matched = 0;
    for (const auto& [name, ours] : runs) {
      if (name.compare(0, r.ours.size(), r.ours) != 0 ||
          (name.size() > r.ours.size() && name[r.ours.size()] != '/'))
        continue;
      ++matched;
      std::string peer_name = r.peer.empty() ? name : r.peer + name.substr(r.ours.size());
      auto peer = runs.find(peer_name);
      double a = 0, b = 0;
      std::string what = r.what + placement;
      if (peer == runs.end() || !Figure(ours, r.counter, &a) ||
          !Figure(peer->second, r.peer.empty() ? r.peer_counter : r.counter, &b)) {
        std::printf("ratio %s [%s]: no figure of its peer %s\n", what.c_str(), name.c_str(),
                    peer_name.c_str());
        ++failures;
        continue;
      }
      const char* better = LowerIsBetter(r) ? "lower" : "higher";
      const double ratio = RatioOf(a, b);
      std::printf("ratio %s [%s]: %.3f (%s is better)\n", what.c_str(), name.c_str(), ratio,
                  better);
      if (summary != nullptr)
        std::fprintf(summary, "%s\t%s\t%s\t%s\t%.3f\t%s\n", program.c_str(), what.c_str(),
                     name.c_str(), r.peer.empty() ? r.peer_counter.c_str() : peer_name.c_str(),
                     ratio, better);
    }
    if (matched == 0 && !runs.empty() && Selected(r.ours)) {
      std::printf("ratio %s%s: no run named %s\n", r.what.c_str(), placement, r.ours.c_str());
      ++failures;
    }
  }
  return failures;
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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  KeepingReporter unpinned;
  benchmark::RunSpecifiedBenchmarks(&unpinned);
  KeepingReporter pinned;
  bool pinning = placement == Placement::kUnpinnedAndPinned;
  if (pinning) {
    if (PinProcessToOneCpu()) {
      std::printf("The same benchmarks with every thread on one CPU:\n");
      std::fflush(stdout);
      benchmark::RunSpecifiedBenchmarks(&pinned);
    } else {
      std::printf("Could not pin the process to one CPU: no pinned figures\n");
      pinning = false;
    }
  }
  benchmark::Shutdown();

  int failures = unpinned.errors() + pinned.errors();
  FILE* summary = nullptr;
  if (const char* path = std::getenv("QUENDAL_BENCH_SUMMARY"); path != nullptr && *path != '\0')
    summary = std::fopen(path, "a");
  failures += PrintRatios(program, ratios, unpinned.runs(), "", summary);
  if (pinning) failures += PrintRatios(program, ratios, pinned.runs(), " (pinned)", summary);
  if (summary != nullptr) std::fclose(summary);
  int errors = unpinned.errors() + pinned.errors();
  if (errors > 0) std::printf("%d benchmark runs reported an error\n", errors);
  std::fflush(stdout);
  if (!pinning && placement == Placement::kUnpinnedAndPinned) ++failures;
  return failures == 0 ? 0 : 1;
}

}  // namespace qbench
