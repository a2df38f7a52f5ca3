// The build-level lister's search over a tree of 10,000 directories holding 2,000 level
// files, against find listing the same files by name (which reads none of them).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qfn/safety.h"
#include "qvrtier/level_search.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTop = 100;
constexpr int kPerTop = 99;  // 100 + 100 * 99 = 10,000 directories
constexpr int kEveryFifth = 5;

// Made once for the program, removed when it ends.
class LevelTree {
 public:
  LevelTree() : root_(qbench::ScratchDirectory("bench_qvrtier_walk")) {
    // Numbers the directories of both levels in one sequence, from 0 to 9,999, so every fifth
    // gives 2,000 files. Each component takes 100 numbers, so its own directory falls on a
    // multiple of five and gets a file, and 19 of its parts (4, 9, up to 94) get one too: 100 +
    // 1,900.
    int directory = 0;
    for (int top = 0; top < kTop; ++top) {
      const fs::path upper = root_ / ("component" + std::to_string(top));
      fs::create_directories(upper);
      if (directory++ % kEveryFifth == 0) Write(upper / "top.lvl", top);
      for (int sub = 0; sub < kPerTop; ++sub) {
        const fs::path lower = upper / ("part" + std::to_string(sub));
        fs::create_directory(lower);
        // The other case of the extension makes a search that minds case miss these files and fail
        // the count.
        if (directory++ % kEveryFifth == 0) Write(lower / "Part.LVL", sub);
      }
    }
  }
  ~LevelTree() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code error;
    fs::remove_all(root_, error);
  }
  const fs::path& root() const { return root_; }

 private:
  static void Write(const fs::path& path, int number) {
    // For number 4 the second line reads "Build 1004 Level B204".
    std::ofstream(path) << "Sarvik Component " << number << "\nBuild " << 1000 + number
                        << " Level B" << 200 + number << "\n\n[Files]\nlib.so\n";
  }
  fs::path root_;
};

const LevelTree& Tree() {
  // Built on the first call, which both benchmarks make before their timed loops.
  static const LevelTree tree;
  return tree;
}

void Lister_Search(benchmark::State& state) {
  const fs::path& root = Tree().root();
  for (auto _ : state) {
    const auto listing = qvrtier::ListBuildLevels(root);
    // The listing holds four entries for each of the 2,000 files.
    if (!qbench::Require(state, listing.size() == 2000 * 4, "the listing lacks files")) break;
  }
}
BENCHMARK(Lister_Search)->Iterations(1)->UseRealTime();

void Find_Iname(benchmark::State& state) {
  // The command goes through a shell: the root is quoted for it, and the quotes round the pattern
  // leave its expansion to find.
  const std::string command = "find " + qfn::ShellQuote(Tree().root().string()) + " -iname '*.lvl'";
  for (auto _ : state) {
    std::FILE* find = ::popen(command.c_str(), "r");
    if (!qbench::Require(state, find != nullptr, "find did not start")) break;
    int lines = 0;
    // Reads to the end of the output before pclose, counting one newline for each path found.
    for (int c; (c = std::fgetc(find)) != EOF;) lines += c == '\n';
    const int status = ::pclose(find);
    if (!qbench::Require(state, status == 0 && lines == 2000, "find failed")) break;
  }
}
BENCHMARK(Find_Iname)->Iterations(1)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"time of one search of 10,000 directories: lister / find -iname", "Lister_Search",
              "Find_Iname"}})
