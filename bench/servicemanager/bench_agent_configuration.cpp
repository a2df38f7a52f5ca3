// One batch configuration of an agent, and one of a hub, with a 300-line descriptor:
// Configure with its files and the installer runtime's stand-in writing the Environment key
// (no service started), against cp and sed producing the same files and sqlite3 inserting
// the same rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_tools.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcagents/configure_ui.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/malvo_config_settings.h"
#include "svcmalvo/malvo_object.h"

namespace {

constexpr int kLines = 300;

// Batch mode asks the window nothing.
class NoWindow : public svcagents::ConfigureUi {
 public:
  bool AskYesNo(const std::string&, const svcagents::ProgramText&) override { return false; }
  void Inform(const std::string&, const svcagents::ProgramText&) override {}
  void Error(const std::string&, const svcagents::ProgramText&) override {}
  bool AskPrompt(const svcagents::PromptRequest&, std::string*) override { return false; }
  bool AskWide(const std::string&, const svcagents::ProgramText&) override { return false; }
  void ShowWarehouseDatabase(const std::string&) override {}
  void* OwnerWindow() override { return nullptr; }
  svcagents::ChildWait ProgramWait() override { return nullptr; }
  bool AskStartUpParms(const std::string&, std::string*) override { return false; }
  bool AskQuestion(svcagents::CConfigQuestionModel&) override { return false; }
};

struct Tree {
  Tree() {
    root = qbench::ScratchDirectory("bench_agent_configuration");
    setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
    setenv("QUENDAL_HOME", root.c_str(), 1);
    setenv("QUENDAL_LIB_DIR", BENCH_SETUPRT_DIR, 1);
    svcbase::TheServiceLog().Open((root / "svcpanel.log").string());
    svcbase::SetBatchMode(true);
    descriptor = (root / "abcrzd.ini").string();
    hubDirectory = (root / "malvo").string();
    std::filesystem::create_directories(hubDirectory + "/EVANTRALIB");
    std::ofstream out(descriptor);
    std::ofstream hub(hubDirectory + "/qhbmalvo.ini");
    out << "[Identity]\nZelProd=abc\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n"
           "QRP_FAMILIES=@Protocol@\n";
    hub << "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n"
           "QRP_FAMILIES=@Protocol@\n";
    std::ofstream sql(root / "rows.sql");
    sql << "CREATE TABLE IF NOT EXISTS v(k TEXT, n TEXT, d TEXT, PRIMARY KEY(k, n));\nBEGIN;\n";
    for (int i = 6; i < kLines; ++i) {
      out << "VARIABLE_" << i << "=value " << i << "\n";
      hub << "VARIABLE_" << i << "=value " << i << "\n";
      sql << "INSERT OR REPLACE INTO v VALUES('abc','VARIABLE_" << i << "','value " << i << "');\n";
    }
    sql << "COMMIT;\n";
    std::ofstream(root / "local.sed") << "s/@Protocol@/IP.PIPE PORT:1918/\n$a\\\n[Local "
                                         "Settings]\\\nJQ_MALVOLIST=IP.PIPE:hosta\n";
    settings.SetValue(svcagents::kProtocol1, "IP.PIPE");
    settings.SetValue(svcagents::kIpPipeHost, "hosta");
    settings.SetValue(svcagents::kIpPipePort, "1918");
    for (const auto& [key, value] : {std::pair<unsigned, const char*>{1, "IP.PIPE"},
                                     {4, "HUB"},
                                     {5, "HUB_BENCH"},
                                     {13, "hosta"},
                                     {14, "1918"}})
      hubSettings.SetValue(key, value);
    cp = bench_servicemanager::Tool("cp");
    sed = bench_servicemanager::Tool("sed");
    sqlite3 = bench_servicemanager::Tool("sqlite3");
  }
  ~Tree() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
  std::string descriptor;
  std::string hubDirectory;
  std::string cp, sed, sqlite3;
  svcagents::CAgentConfigSettings settings;
  svcbase::CMalvoConfigSettings hubSettings;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void BM_Configure(benchmark::State& state) {
  Tree& tree = TheTree();
  NoWindow window;
  for (auto _ : state) {
    svcagents::CAgentObject agent(tree.descriptor);
    if (!agent.Configure(tree.settings, window)) state.SkipWithError("Configure failed");
  }
}

void BM_ConfigureHub(benchmark::State& state) {
  Tree& tree = TheTree();
  for (auto _ : state) {
    svcmalvo::CMalvoObject hub(tree.hubDirectory);
    if (!hub.Configure(tree.hubSettings)) state.SkipWithError("Configure of the hub failed");
  }
}

void BM_CpSedSqlite(benchmark::State& state) {
  Tree& tree = TheTree();
  if (tree.cp.empty() || tree.sed.empty() || tree.sqlite3.empty()) {
    state.SkipWithError("cp, sed or sqlite3 is missing");
    return;
  }
  const std::string copy = (tree.root / "copy.ini").string();
  for (auto _ : state) {
    if (!bench_servicemanager::RunTool({tree.cp, tree.descriptor, copy}) ||
        !bench_servicemanager::RunTool(
            {tree.sed, "-i", "-f", (tree.root / "local.sed").string(), copy}) ||
        !bench_servicemanager::RunTool({tree.sqlite3, (tree.root / "peer.db").string(),
                                        ".read " + (tree.root / "rows.sql").string()}))
      state.SkipWithError("a tool failed");
  }
}

BENCHMARK(BM_Configure)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigureHub)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpSedSqlite)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per batch configuration of a 300-line descriptor: Configure / cp+sed+sqlite3",
              "BM_Configure/real_time", "BM_CpSedSqlite/real_time"},
             {"time per batch configuration of a hub's 300-line descriptor: Configure / "
              "cp+sed+sqlite3",
              "BM_ConfigureHub/real_time", "BM_CpSedSqlite/real_time"}})
