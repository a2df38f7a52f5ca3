// The service manager's batch option -z<code><file> (the program started, its start-up, the
// 200 stored defaults of the product enumerated from the registry database and written as
// a response file) against sqlite3 printing the same rows of the same database.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "svcshell/agent_defaults.h"

namespace {

constexpr int kDefaults = 200;

struct Tree {
  Tree() {
    root = qbench::ScratchDirectory("bench_svcpanel_batch");
    database = (root / "registry.db").string();
    setenv("QUENDAL_REGISTRY_DB", database.c_str(), 1);
    for (int i = 0; i < kDefaults; ++i)
      svcshell::SetDefault("PROMPT_" + std::to_string(1000 + i), "value " + std::to_string(i),
                           "KX1", "");
    sqlite3 = bench_servicemanager::Tool("sqlite3");
  }
  ~Tree() { std::filesystem::remove_all(root); }

  std::filesystem::path root;
  std::string database;
  std::string sqlite3;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void Layer_SvcpanelResponseFile(benchmark::State& state) {
  Tree& tree = TheTree();
  const std::string response = (tree.root / "response.txt").string();
  const std::vector<std::string> words = {BENCH_SVCPANEL, "-zKX1" + response,
                                          "-L" + (tree.root / "svcpanel.log").string()};
  for (auto _ : state) {
    if (!bench_servicemanager::RunTool(words)) {
      state.SkipWithError("svcpanel failed");
      return;
    }
  }
  if (!std::filesystem::exists(response)) state.SkipWithError("no response file");
}
BENCHMARK(Layer_SvcpanelResponseFile)->UseRealTime();

void Plain_Sqlite3Rows(benchmark::State& state) {
  Tree& tree = TheTree();
  if (tree.sqlite3.empty()) {
    state.SkipWithError("sqlite3 (package sqlite3) is missing");
    return;
  }
  const std::string output = (tree.root / "rows.txt").string();
  const std::vector<std::string> words = {
      tree.sqlite3, "-cmd", ".output " + output, tree.database,
      "SELECT name || '=' || CAST(data AS TEXT) FROM reg_value WHERE path = "
      "'SOFTWARE\\Quendal\\Install\\AgentDefaults\\KX1' ORDER BY name;"};
  for (auto _ : state) {
    if (!bench_servicemanager::RunTool(words)) {
      state.SkipWithError("sqlite3 failed");
      return;
    }
  }
}
BENCHMARK(Plain_Sqlite3Rows)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"time per response file of 200 defaults: svcpanel -z / sqlite3 printing the rows",
              "Layer_SvcpanelResponseFile", "Plain_Sqlite3Rows"}})
