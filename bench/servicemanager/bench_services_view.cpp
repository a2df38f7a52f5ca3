// The services view's Refresh over 200 agent descriptors spread over the 13 directories
// of an install tree, offscreen: every component object made anew, its row inserted and
// filled; against svcpanel -R listing the same tree into its batch status file. One run
// each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qfn/spawn.h"
#include "svcagents/agent_object.h"
#include "svcbase/config_doc.h"
#include "svcbase/log.h"
#include "svcshellview/services_view.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDescriptors = 200;
const char* const kDirectories[] = {"MALVO",   "RZD",      "MUDARN6",          "WVT",
                                    "CINDRAX", "CINDRAL",  "COMMON/BIN",       "LDAP/BIN",
                                    "YLQ",     "Mgmt/bin", "HORB/toolkit/bin", "msgedit/bin",
                                    "HELPSVR"};
constexpr int kDirectoryCount = sizeof kDirectories / sizeof kDirectories[0];

struct Tree {
  Tree() {
    root = qbench::ScratchDirectory("bench_services_view");
    home = root / "home";
    program = home / "INSTALLMOVANTA" / "svcpanel";
    std::error_code failed;
    if (!fs::create_directories(program.parent_path(), failed) ||
        !fs::copy_file(SVCPANEL_PROGRAM, program, failed))
      qbench::SetUpFailed("could not install svcpanel under " + home.string() + ": " +
                          failed.message());
    setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
    setenv("QUENDAL_HOME", home.c_str(), 1);
    svcbase::TheServiceLog().Open((root / "bench.log").string());
    for (const char* directory : kDirectories) fs::create_directories(home / directory);
    for (int i = 0; i < kDescriptors; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "K%02d", i % 100);
      char name[32];
      std::snprintf(name, sizeof name, "k%03drzd.ini", i);
      std::ofstream(home / kDirectories[i % kDirectoryCount] / name)
          << "[Identity]\nZelProd=" << code << "\nZelTask=Primary\nZelDesc=Bench agent " << i
          << "\nZelVers=V620\n[Services]\nAdd=S\n[S]\nName=" << code << "svc" << i << "\n";
    }
  }
  ~Tree() { fs::remove_all(root); }
  fs::path root, home, program;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

QApplication& Gui() {
  static int argc = 1;
  static char name[] = "bench_services_view";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication application(argc, argv);
  return application;
}

void BM_ViewRefresh(benchmark::State& state) {
  Tree& tree = TheTree();
  Gui();
  svcbase::CQvrConfigDoc document;
  if (!document.OnNewDocument(tree.program.string(), nullptr)) {
    state.SkipWithError("the install directories were not found");
    return;
  }
  svcshellview::ServicesViewSetup setup;
  setup.document = &document;
  svcagents::FillAgentConstructors(&setup.constructors);
  setup.programDirectory = tree.program.parent_path().string();
  svcshellview::CRZDView view(std::move(setup));
  view.OnInitialUpdate();
  for (auto _ : state) {
    view.OnRefresh();
    if (view.ItemCount() < kDescriptors) state.SkipWithError("not every descriptor was listed");
  }
  state.counters["rows"] = view.ItemCount();
}

void BM_BatchStatus(benchmark::State& state) {
  Tree& tree = TheTree();
  const fs::path log = tree.root / "svcpanel.log";
  const fs::path status = tree.root / "servicesStatus.tmp";
  for (auto _ : state) {
    fs::remove(status);
    qfn::SpawnRequest request;
    request.program = tree.program.string();
    request.argv = {"svcpanel", "-L" + log.string(), "-R"};
    qfn::SpawnedProcess child = qfn::SpawnProcess(request);
    int error = 0;
    auto code = qfn::WaitForExitCodeWithin(child.pid, std::chrono::seconds(120), &error);
    if (child.error != 0 || !code || !fs::exists(status))
      state.SkipWithError("svcpanel -R wrote no status file");
  }
}

BENCHMARK(BM_ViewRefresh)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchStatus)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per listing of 200 descriptors in 13 directories: view Refresh / svcpanel -R",
              "BM_ViewRefresh/iterations:1/real_time", "BM_BatchStatus/iterations:1/real_time"}})
