// The service program check of an agent instance whose ELF program needs 30 libraries
// (built with gcc beside it), against ldd listing the same program's libraries.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qsvc/service_control.h"
#include "svccomponents/service_config_object.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLibraries = 30;

using bench_servicemanager::RunTool;
using bench_servicemanager::Tool;

class Agent : public svccomponents::CServiceConfigObject {
 public:
  explicit Agent(const std::string& descriptor) {
    m_IniFilePath = descriptor;
    Initialize();
  }
  std::string GetLevelFileStem() const override { return "KX9"; }
};

struct Install {
  Install() {
    root = qbench::ScratchDirectory("bench_validate_service");
    setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
    gcc = Tool("gcc");
    ldd = Tool("ldd");
    if (gcc.empty() || ldd.empty()) return;
    const std::string dir = root.string();
    std::vector<std::string> link{
        gcc, "-o", dir + "/kx9agent", dir + "/main.c", "-L" + dir, "-Wl,-rpath," + dir};
    std::ofstream main(dir + "/main.c");
    for (int i = 0; i < kLibraries; ++i) {
      const std::string name = "part" + std::to_string(i);
      std::ofstream(dir + "/" + name + ".c") << "int " << name << "(void) { return 1; }\n";
      if (!RunTool({gcc, "-shared", "-fPIC", "-o", dir + "/lib" + name + ".so",
                    dir + "/" + name + ".c"}))
        return;
      main << "int " << name << "(void);\n";
      link.push_back("-l" + name);
    }
    main << "int main(void) { return 0";
    for (int i = 0; i < kLibraries; ++i) main << " + part" << i << "()";
    main << "; }\n";
    main.close();
    if (!RunTool(link)) return;
    program = dir + "/kx9agent";
    qsvc::Create("KX9_Primary", "Bench agent", program, qsvc::kStartDemand);
    std::ofstream(dir + "/kx9rzd.ini")
        << "[Services]\nAdd=Main\n[Main]\nName=KX9_Primary\nservice=kx9agent.exe\n";
    agent = std::make_unique<Agent>(dir + "/kx9rzd.ini");
  }
  ~Install() {
    std::error_code error;
    fs::remove_all(root, error);
  }
  fs::path root;
  std::string gcc, ldd, program;
  std::unique_ptr<Agent> agent;
};

Install& TheInstall() {
  static Install install;
  return install;
}

void BM_ValidateServiceExe(benchmark::State& state) {
  Install& install = TheInstall();
  if (install.agent == nullptr || !install.agent->HasService()) {
    state.SkipWithError("gcc missing or the program not built");
    return;
  }
  for (auto _ : state) {
    std::string missing;
    if (install.agent->ValidateServiceExe(&missing) != 0) state.SkipWithError("check failed");
    benchmark::DoNotOptimize(missing);
  }
}

void BM_Ldd(benchmark::State& state) {
  Install& install = TheInstall();
  if (install.program.empty()) {
    state.SkipWithError("ldd or gcc missing");
    return;
  }
  for (auto _ : state)
    if (!RunTool({install.ldd, install.program})) state.SkipWithError("ldd failed");
}

BENCHMARK(BM_ValidateServiceExe)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ldd)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per check of a program needing 30 libraries: ValidateServiceExe / ldd",
              "BM_ValidateServiceExe/real_time", "BM_Ldd/real_time"}})
