// An agent's configuration files from a 300-line descriptor: ConfigureFiles (qvr.ini, the
// generated ini, the site lists) and GetConfigurationSettings over the ENV file, against
// sed writing the generated ini with the same [Local Settings] change in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qfn/spawn.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcbase/log.h"

namespace {

constexpr int kLines = 300;

struct Tree {
  Tree() {
    root = qbench::ScratchDirectory("bench_agent_files");
    setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
    svcbase::TheServiceLog().Open((root / "svcpanel.log").string());
    descriptor = (root / "abcrzd.ini").string();
    std::ofstream out(descriptor);
    out << "[Identity]\nZelProd=abc\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n"
           "QRP_FAMILIES=@Protocol@\nQRP_PORTS=1918\nQRP_GLBSITES=glb_abc.txt\n";
    for (int i = 8; i < kLines; ++i) out << "VARIABLE_" << i << "=value " << i << "\n";
    out.close();
    std::ofstream(root / "abcENV") << "QRP_FAMILIES=IP.PIPE PORT:1918 IP use:n SNA use:n "
                                      "IP.SPIPE use:n\nJQ_MALVOLIST=IP.PIPE:#10.0.0.5;IP.PIPE:b\n";
    settings.SetValue(svcagents::kProtocol1, "IP.PIPE");
    settings.SetValue(svcagents::kIpPipeHost, "10.0.0.5");
    settings.SetValue(svcagents::kIpPipePort, "1918");
    settings.SetValue(svcagents::kTcpipHost, "10.0.0.5");
    // sed's script: the [Local Settings] filter, then the new section at the end.
    script = root / "local.sed";
    std::ofstream(script) << "/QRP_PORTS=/d\n$a\\\n[Local Settings]\\\n"
                             "JQ_MALVOLIST=IP.PIPE:#10.0.0.5\\\nQTR_WAPPC32=dummy.dll\n";
    int error = 0;
    sed = qfn::FindProgram("sed", std::getenv("PATH") ? std::getenv("PATH") : "", &error);
  }
  ~Tree() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
  std::string descriptor;
  std::filesystem::path script;
  std::string sed;
  svcagents::CAgentConfigSettings settings;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void BM_ConfigureFiles(benchmark::State& state) {
  Tree& tree = TheTree();
  svcagents::CAgentObject agent(tree.descriptor);
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(tree.root / "qvr.ini", std::ios::trunc) << "[InstallInfo]\nTYPE=AGENT\n";
    std::filesystem::remove(tree.root / "glb_site.txt");
    state.ResumeTiming();
    if (!agent.ConfigureFiles(tree.root.string(), "temp.ini", tree.settings))
      state.SkipWithError("ConfigureFiles failed");
  }
}

void BM_GetConfigurationSettings(benchmark::State& state) {
  Tree& tree = TheTree();
  svcagents::CAgentObject agent(tree.descriptor);
  for (auto _ : state) {
    svcagents::CAgentConfigSettings back;
    if (!agent.GetConfigurationSettings(&back)) state.SkipWithError("read-back failed");
  }
}

void BM_SedLocalSettings(benchmark::State& state) {
  Tree& tree = TheTree();
  if (tree.sed.empty()) {
    state.SkipWithError("sed is missing");
    return;
  }
  const std::string out = (tree.root / "sed.ini").string();
  for (auto _ : state) {
    qfn::SpawnRequest request;
    request.program = tree.sed;
    request.argv = {"sed", "-f", tree.script.string(), tree.descriptor};
    FILE* sink = std::fopen(out.c_str(), "w");
    request.stdoutFd = fileno(sink);
    qfn::SpawnedProcess child = qfn::SpawnProcess(request);
    std::fclose(sink);
    int error = 0;
    if (child.error != 0 || qfn::WaitForExitCode(child.pid, &error) != 0)
      state.SkipWithError("sed failed");
  }
}

BENCHMARK(BM_ConfigureFiles)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetConfigurationSettings)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SedLocalSettings)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per configuration of a 300-line descriptor: ConfigureFiles / sed",
              "BM_ConfigureFiles/real_time", "BM_SedLocalSettings/real_time"},
             {"time per read-back: GetConfigurationSettings / sed",
              "BM_GetConfigurationSettings/real_time", "BM_SedLocalSettings/real_time"}})
