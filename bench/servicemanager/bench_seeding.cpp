// 50 seed files run one by one through the monitoring server object's tool run (the
// console tool double, its log judged) against a sh loop running the same double on the
// same files into the same logs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "svcbase/log.h"
#include "svcmalvo/malvo_object.h"
#include "svcseed/seed_log.h"

// The double comes with the test build; a bench tree without it fails each run.
#ifndef BENCH_QLBTOOL_DOUBLE
#define BENCH_QLBTOOL_DOUBLE ""
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 50;

// A server directory with its descriptor, 50 seed files and the tool double.
struct Tree {
  Tree() {
    root = qbench::ScratchDirectory("bench_seeding");
    server = root / "server";
    std::error_code failed;
    if (!fs::create_directories(server / "sqllib", failed) ||
        !fs::create_directories(server / "logs", failed))
      qbench::SetUpFailed("could not make the server's folders: " + failed.message());
    setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
    std::ofstream(server / "qhbmalvo.ini")
        << "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n";
    for (int i = 0; i < kFiles; ++i)
      std::ofstream(server / "sqllib" / Name(i))
          << "--@ out INSERT INTO T VALUES(" << i << ")\n--@ out  status = 0\n"
          << "--@ out Total Errors  Encountered: 0\n";
    std::error_code error;
    fs::copy_file(BENCH_QLBTOOL_DOUBLE, server / "qlbtool", error);
    svcbase::TheServiceLog().Open((root / "svcpanel.log").string());
  }
  ~Tree() {
    std::error_code error;
    fs::remove_all(root, error);
  }
  static std::string Name(int i) { return "qb" + std::to_string(i) + ".sql"; }
  fs::path root;
  fs::path server;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void BM_SeedToolRuns(benchmark::State& state) {
  Tree& tree = TheTree();
  svcmalvo::CMalvoObject server(tree.server.string());
  const std::string data = tree.server.string() + "/";
  for (auto _ : state) {
    int failed = 0;
    for (int i = 0; i < kFiles; ++i)
      if (server.RunQlbtool(Tree::Name(i), data, tree.server.string()).code != 1) ++failed;
    if (failed != 0) {
      state.SkipWithError("a seed file was not judged partial");
      break;
    }
  }
}

void BM_ShLoop(benchmark::State& state) {
  Tree& tree = TheTree();
  const std::string command = "cd '" + tree.server.string() + "' && for i in $(seq 0 " +
                              std::to_string(kFiles - 1) +
                              "); do SQLLIB=SQLLIB ./qlbtool qb$i.sql '*HUB' > logs/seedqb$i.log "
                              "2>&1; done";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the sh loop failed");
      break;
    }
}

BENCHMARK(BM_SeedToolRuns)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per 50 seed files: RunQlbtool / sh loop", "BM_SeedToolRuns/real_time",
              "BM_ShLoop/real_time"}})
