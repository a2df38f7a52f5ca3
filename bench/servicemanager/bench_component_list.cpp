// The component list built over an agents directory of 500 descriptors (100 agents with
// four instances each): every descriptor searched, checked for visibility and read by a
// component object, against grep listing the same files that have an identity section. The
// agent objects' list reads each descriptor in the agent's passes as well and checks its
// transport placeholder.
#include <benchmark/benchmark.h>
#include <unistd.h>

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
#include "svcbase/log.h"
#include "svccomponents/service_config_array.h"

namespace {

constexpr int kAgents = 100;
constexpr int kInstances = 4;
constexpr size_t kDescriptors = kAgents * (kInstances + 1);

class Agent : public svccomponents::CServiceConfigObject {
 public:
  explicit Agent(const std::string& descriptor) {
    m_IniFilePath = descriptor;
    Initialize();
  }
  std::string GetLevelFileStem() const override { return "BENCH"; }
};

std::string Descriptor(int agent, const std::string& task) {
  char code[8];
  std::snprintf(code, sizeof code, "K%02d", agent);
  return std::string(";--- generated\n\n[Identity]\nZelTask=") + task + "\nZelProd=" + code +
         "\nZelVers=Ver620\nQvrVers=V620\nZelDesc=Bench agent\n\n[Local Settings]\n"
         "QRP_FAMILIES=@Protocol@\nVEXO_LOG_PATH=@LogPath@\nINSTANCE=@ZelTask@\n\n[Services]\n"
         "Add=AppInstance\n\n[AppInstance]\nName=k" +
         std::string(code + 1) + "rzd_@ZelTask@\nService=kagent_" + task +
         ".exe\nStartUpParms=" + task + "\n\n[Qvrenv]\n[ENV_Files]\nKENV_" + task + "|note\n";
}

struct Tree {
  Tree() {
    root = qbench::ScratchDirectory("bench_component_list");
    agents = root / "MUDARN6";
    std::error_code failed;
    if (!std::filesystem::create_directories(agents, failed))
      qbench::SetUpFailed("could not make " + agents.string() + ": " + failed.message());
    setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
    svcbase::TheServiceLog().Open((root / "svcpanel.log").string());
    for (int agent = 0; agent < kAgents; ++agent) {
      char name[32];
      std::snprintf(name, sizeof name, "k%02drzd", agent);
      std::ofstream(agents / (std::string(name) + ".ini")) << Descriptor(agent, "Primary");
      for (int instance = 0; instance < kInstances; ++instance) {
        std::string task = "inst" + std::to_string(instance);
        std::ofstream(agents / (std::string(name) + "_" + task + ".ini"))
            << Descriptor(agent, task);
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(agents))
      files.push_back(entry.path().string());
    int error = 0;
    grep = qfn::FindProgram("grep", std::getenv("PATH") ? std::getenv("PATH") : "", &error);
  }
  ~Tree() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
  std::filesystem::path agents;
  std::vector<std::string> files;
  std::string grep;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void BM_BuildArray(benchmark::State& state) {
  Tree& tree = TheTree();
  svccomponents::ComponentConstructors table;
  table.agentFile = [](const std::string& path) -> svccomponents::ComponentPointer {
    return std::make_unique<Agent>(path);
  };
  for (auto _ : state) {
    svccomponents::CServiceConfigArray list(table);
    list.BuildArray(tree.agents.string(), false, false);
    if (list.size() != kDescriptors) state.SkipWithError("not every descriptor was listed");
  }
}

void BM_BuildAgentArray(benchmark::State& state) {
  Tree& tree = TheTree();
  svccomponents::ComponentConstructors table;
  svcagents::FillAgentConstructors(&table);
  for (auto _ : state) {
    svccomponents::CServiceConfigArray list(table);
    list.BuildArray(tree.agents.string(), false, false);
    if (list.size() != kDescriptors) state.SkipWithError("not every descriptor was listed");
  }
}

void BM_GrepIdentity(benchmark::State& state) {
  Tree& tree = TheTree();
  if (tree.grep.empty()) {
    state.SkipWithError("grep is missing");
    return;
  }
  std::filesystem::path out = tree.root / "grep.out";
  for (auto _ : state) {
    qfn::SpawnRequest request;
    request.program = tree.grep;
    request.argv = {"grep", "-il", "^\\[Identity\\]"};
    request.argv.insert(request.argv.end(), tree.files.begin(), tree.files.end());
    FILE* sink = std::fopen(out.c_str(), "w");
    request.stdoutFd = fileno(sink);
    qfn::SpawnedProcess child = qfn::SpawnProcess(request);
    std::fclose(sink);
    int error = 0;
    if (child.error != 0 || qfn::WaitForExitCode(child.pid, &error) != 0)
      state.SkipWithError("grep failed");
  }
}

BENCHMARK(BM_BuildArray)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAgentArray)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepIdentity)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per list of 500 agent descriptors: BuildArray / grep -il '^[Identity]'",
              "BM_BuildArray/real_time", "BM_GrepIdentity/real_time"},
             {"time per list of 500 agent objects: BuildArray / grep -il '^[Identity]'",
              "BM_BuildAgentArray/real_time", "BM_GrepIdentity/real_time"}})
