// The monitoring server's configuration files of a hub with a 500-line ENV file:
// ConfigureFiles (the generated ini, the ENV file by its line rules, the site list with its
// backup and merge) against sed -i making the same ENV file changes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_tools.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "svcbase/log.h"
#include "svcbase/malvo_config_settings.h"
#include "svcmalvo/malvo_object.h"

namespace {

constexpr int kLines = 500;

struct Tree {
  Tree() {
    root = qbench::ScratchDirectory("bench_server_files");
    setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
    svcbase::TheServiceLog().Open((root / "svcpanel.log").string());
    std::ofstream(root / "qhbmalvo.ini")
        << "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n"
           "QRP_FAMILIES=@Protocol@\n";
    env = "MALVO_NODEID=OLD\nQRP_FAMILIES=IP.PIPE PORT:1\nQRP_PORTS=1\nQLB_RUN=A.B;XBVM.QUZM\n";
    for (int i = 4; i < kLines; ++i) env += "VARIABLE_" + std::to_string(i) + "=value\n";
    for (auto [key, value] : std::initializer_list<std::pair<unsigned, const char*>>{
             {1, "IP.PIPE"}, {4, "HUB"}, {5, "HUB_ONE"}, {13, "hubhost"}, {14, "1918"}})
      settings.SetValue(key, value);
    // sed's script: the same line rules and appended lines.
    script = root / "env.sed";
    std::ofstream(script) << "s/^.*MALVO_NODEID.*$/MALVO_NODEID=HUB_ONE/\n"
                             "s/^.*QRP_FAMILIES.*$/QRP_FAMILIES=IP.PIPE PORT:1918  IP use:n SNA "
                             "use:n IP.SPIPE use:n/\n/QRP_PORTS/d\n/QLB_RUN/d\n"
                             "$a\\\nQLB_QWL_AUDIT=NO\\\nQLB_RUN=A.B\\\nQTR_WAPPC32=dummy.dll\n";
    sed = bench_servicemanager::Tool("sed");
  }
  ~Tree() { std::filesystem::remove_all(root); }
  void Reset() const {
    std::ofstream(root / "qfnenv", std::ios::trunc) << env;
    std::ofstream(root / "envcopy", std::ios::trunc) << env;
    std::filesystem::remove(root / "glb_site.txt");
  }
  std::filesystem::path root;
  std::string env;
  std::filesystem::path script;
  std::string sed;
  svcbase::CMalvoConfigSettings settings;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void BM_ConfigureFiles(benchmark::State& state) {
  Tree& tree = TheTree();
  svcmalvo::CMalvoObject server(tree.root.string());
  for (auto _ : state) {
    state.PauseTiming();
    tree.Reset();
    state.ResumeTiming();
    if (!server.ConfigureFiles(tree.root.string(), "qvrmalvo.ini", tree.settings))
      state.SkipWithError("ConfigureFiles failed");
  }
}

void BM_SedInPlace(benchmark::State& state) {
  Tree& tree = TheTree();
  if (tree.sed.empty()) {
    state.SkipWithError("sed is missing");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    tree.Reset();
    state.ResumeTiming();
    if (!bench_servicemanager::RunTool(
            {tree.sed, "-i", "-f", tree.script.string(), (tree.root / "envcopy").string()}))
      state.SkipWithError("sed failed");
  }
}

BENCHMARK(BM_ConfigureFiles)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SedInPlace)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per configuration of a hub with a 500-line ENV file: ConfigureFiles / sed -i",
              "BM_ConfigureFiles/real_time", "BM_SedInPlace/real_time"}})
