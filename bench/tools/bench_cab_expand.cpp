// Expanding a 50-MB cabinet (made by gcab -c -z, of half text and half random bytes) into
// a fresh directory: the deploy tool's expansion against cabextract and gcab -x, one run
// each, as MB/s of expanded data.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "jredeploy/cabinet.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qfn/spawn.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 50;
constexpr size_t kFileBytes = 1 << 20;
constexpr double kMegabytes = kFiles * kFileBytes / 1e6;

int RunWords(const std::vector<std::string>& words, const std::string& directory) {
  qfn::SpawnRequest request;
  request.program = words[0];
  request.argv = words;
  request.workingDirectory = directory;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) return -1;
  int error = 0;
  return qfn::WaitForExitCodeWithin(child.pid, std::chrono::minutes(5), &error).value_or(-2);
}

std::string Tool(const char* name) {
  int error = 0;
  return qfn::FindProgram(name, "/usr/bin:/bin", &error);
}

// The cabinet, made once for the program in the run's directory and removed when it ends.
class Cabinet {
 public:
  Cabinet() : root_(qbench::ScratchDirectory("bench-cab-expand")) {
    if (root_.empty()) return;
    fs::create_directories(root_ / "tree" / "lib");
    fs::create_directories(root_ / "files");
    std::mt19937 random(58);
    std::vector<std::string> words = {Tool("gcab"), "-c", "-z",
                                      (root_ / "files" / "java.cab").string()};
    for (int i = 0; i < kFiles; ++i) {
      std::string bytes(kFileBytes, ' ');
      for (size_t at = 0; at < bytes.size(); ++at)
        bytes[at] =
            i % 2 == 0 ? "class Runtime { int field; }\n"[at % 29] : static_cast<char>(random());
      const std::string name = "lib/part" + std::to_string(i) + ".bin";
      std::ofstream(root_ / "tree" / name, std::ios::binary) << bytes;
      words.push_back(name);
    }
    made_ = !words[0].empty() && RunWords(words, (root_ / "tree").string()) == 0;
    // The files it was made of take as much room as an expansion needs.
    std::error_code error;
    fs::remove_all(root_ / "tree", error);
  }
  ~Cabinet() {
    std::error_code error;
    fs::remove_all(root_, error);
  }
  bool made() const { return made_; }
  std::string files() const { return (root_ / "files").string(); }
  std::string cabinet() const { return (root_ / "files" / "java.cab").string(); }
  // An empty directory for one expansion; the one before it is removed, so that the run
  // needs room for one expanded copy only.
  std::string Target() const {
    const fs::path target = root_ / "expanded";
    std::error_code error;
    fs::remove_all(target, error);
    fs::create_directories(target);
    return target.string();
  }

 private:
  fs::path root_;
  bool made_ = false;
};

const Cabinet& TheCabinet() {
  static const Cabinet cabinet;
  return cabinet;
}

// Why an expansion into `target` failed as the run shows it: a disk too full for the
// expanded files is named, as it fails every expansion alike.
std::string ExpansionFailure(const char* what, const std::string& target) {
  std::error_code error;
  const fs::space_info space = fs::space(target, error);
  if (error || static_cast<double>(space.available) >= kMegabytes * 1e6) return what;
  return std::string(what) + ": only " + std::to_string(space.available / 1000000) +
         " MB free where it expands";
}

void Rate(benchmark::State& state) {
  state.counters["MB_per_second"] =
      benchmark::Counter(kMegabytes, benchmark::Counter::kIsIterationInvariantRate);
}

void Deploy_Expand(benchmark::State& state) {
  const Cabinet& cabinet = TheCabinet();
  if (!qbench::Require(state, cabinet.made(), "gcab could not make the cabinet")) return;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = cabinet.Target();
    state.ResumeTiming();
    if (jredeploy::ExpandCabFile(cabinet.files(), target) != 0) {
      state.SkipWithError(ExpansionFailure("expansion failed", target).c_str());
      break;
    }
  }
  Rate(state);
}
BENCHMARK(Deploy_Expand)->Iterations(1)->UseRealTime();

void Cabextract_Expand(benchmark::State& state) {
  const Cabinet& cabinet = TheCabinet();
  const std::string tool = Tool("cabextract");
  if (!qbench::Require(state, cabinet.made() && !tool.empty(),
                       "cabextract or the cabinet is missing"))
    return;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = cabinet.Target();
    state.ResumeTiming();
    if (RunWords({tool, "-q", "-d", target, cabinet.cabinet()}, "") != 0) {
      state.SkipWithError(ExpansionFailure("cabextract failed", target).c_str());
      break;
    }
  }
  Rate(state);
}
BENCHMARK(Cabextract_Expand)->Iterations(1)->UseRealTime();

void Gcab_Expand(benchmark::State& state) {
  const Cabinet& cabinet = TheCabinet();
  const std::string tool = Tool("gcab");
  if (!qbench::Require(state, cabinet.made() && !tool.empty(), "gcab or the cabinet is missing"))
    return;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = cabinet.Target();
    state.ResumeTiming();
    if (RunWords({tool, "-x", "-C", target, cabinet.cabinet()}, "") != 0) {
      state.SkipWithError(ExpansionFailure("gcab -x failed", target).c_str());
      break;
    }
  }
  Rate(state);
}
BENCHMARK(Gcab_Expand)->Iterations(1)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"MB/s expanding a 50-MB cabinet: deploy tool / cabextract", "Deploy_Expand",
              "Cabextract_Expand", "MB_per_second"},
             {"MB/s expanding a 50-MB cabinet: deploy tool / gcab -x", "Deploy_Expand",
              "Gcab_Expand", "MB_per_second"}})
