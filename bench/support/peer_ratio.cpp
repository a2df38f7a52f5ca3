#include "qbench/peer_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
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

std::string ProgramName(const char* path) {
  std::string name = path != nullptr ? path : "bench";
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  int failures = reporter.errors();
  FILE* summary = nullptr;
  if (const char* path = std::getenv("QUENDAL_BENCH_SUMMARY"); path != nullptr && *path != '\0')
    summary = std::fopen(path, "a");
  const auto& runs = reporter.runs();
  for (const Ratio& r : ratios) {
    for (const auto& [name, ours] : runs) {
      if (name.compare(0, r.ours.size(), r.ours) != 0 ||
          (name.size() > r.ours.size() && name[r.ours.size()] != '/'))
        continue;
      std::string peer_name = r.peer.empty() ? name : r.peer + name.substr(r.ours.size());
      auto peer = runs.find(peer_name);
      double a = 0, b = 0;
      if (peer == runs.end() || !Figure(ours, r.counter, &a) ||
          !Figure(peer->second, r.peer.empty() ? r.peer_counter : r.counter, &b) || b == 0) {
        std::printf("ratio %s [%s]: no figure of its peer %s\n", r.what.c_str(), name.c_str(),
                    peer_name.c_str());
        ++failures;
        continue;
      }
      std::printf("ratio %s [%s]: %.3f\n", r.what.c_str(), name.c_str(), a / b);
      if (summary != nullptr)
        std::fprintf(summary, "%s\t%s\t%s\t%s\t%.3f\n", program.c_str(), r.what.c_str(),
                     name.c_str(), r.peer.empty() ? r.peer_counter.c_str() : peer_name.c_str(),
                     a / b);
    }
  }
  if (summary != nullptr) std::fclose(summary);
  if (reporter.errors() > 0) std::printf("%d benchmark runs reported an error\n", reporter.errors());
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

}  // namespace qbench
