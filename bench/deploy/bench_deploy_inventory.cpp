// One sample of the installed-agents inventory table (QPL.QVRAGT) over a 200-product
// inventory program double, against running the double alone as a user would at a shell.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qgn/remote_manager.h"
#include "qgn/table_manager.h"
#include "qgn/timer.h"
#include "qpl/deploy_service.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kInventoryRowSize = 747;
constexpr int kProducts = 200;

// Counts the inventory samples and rows instead of sending them to a server.
class CountingServer : public RemoteManager {
 public:
  CountingServer() { ActiveProxyConnection(1); }
  int Sample(DataSample* sample, ContextInfo*) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (sample->rowSize == kInventoryRowSize) {
      ++samples_;
      rows_ += sample->rowCount;
    }
    changed_.notify_all();
    return 0;
  }
  int Stopped(ContextInfo*, unsigned long) override { return 0; }
  bool WaitForSamples(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return samples_ >= count; });
  }
  int Rows() {
    std::lock_guard<std::mutex> guard(mutex_);
    return rows_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int samples_ = 0;
  int rows_ = 0;
};

struct Service {
  fs::path program;
  CountingServer* server = nullptr;
  bool ok = false;
};

Service& Started() {
  static Service service = [] {
    Service s;
    const fs::path root = qbench::ScratchDirectory("bench_deploy_inventory");
    std::error_code made;
    fs::create_directories(root / "home" / "INSTALLMOVANTA", made);
    if (!made) fs::create_directories(root / "depot", made);
    if (made) qbench::SetUpFailed("could not make the install tree: " + made.message());
    s.program = root / "home" / "INSTALLMOVANTA" / "qvrcinfo";
    std::error_code error;
    fs::copy_file(QVRCINFO_DOUBLE, s.program, error);
    if (error) return s;
    const std::string listing = s.program.string() + ".out";
    std::ofstream out(listing);
    out << "\"ProdCode\",\"Description\",\"Platform\",\"Version\",\"Release\"\n";
    for (int i = 0; i < kProducts; ++i)
      out << "\"p" << i << "\",\"Product " << i << " agent\",\"li6263\",\"06100000\",\"" << i
          << "\"\n";
    qbench::Close(out, listing);
    setenv("QUENDAL_HOME", (root / "home").c_str(), 1);
    setenv("MOVANTADEPLOY_AGENTDEPOT", (root / "depot").c_str(), 1);
    s.server = new CountingServer();  // lives as long as the framework's threads
    RemoteManager::Install(s.server);
    while (JQRA_enable_timer() > 0) {
    }
    Initialize_Mgmt_Functions();
    s.ok = RemoteManager::GetManager()->FindTableManager("QPL", "QVRAGT") != nullptr;
    return s;
  }();
  return service;
}

void BM_InventorySample(benchmark::State& state) {
  Service& s = Started();
  if (!s.ok) return state.SkipWithError("the inventory table is not registered");
  TableManager* table = RemoteManager::GetManager()->FindTableManager("QPL", "QVRAGT");
  static uint32_t id = 1000;
  static int samples = 0;
  for (auto _ : state) {
    StartDetail detail;
    detail.detail.sampleType = IntfDemand;
    detail.instructions = std::make_unique<char[]>(1);
    ContextInfo context{++id, 0};
    if (table->AddRequest(std::move(detail), &context) != 0 ||
        !s.server->WaitForSamples(++samples)) {
      state.SkipWithError("no sample");
      break;
    }
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(s.server->Rows()));
}
BENCHMARK(BM_InventorySample)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunInventoryProgram(benchmark::State& state) {
  Service& s = Started();
  std::vector<std::string> words = {s.program.string(), "-d"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    int status = 0;
    if (!qbench::Require(state, waitpid(pid, &status, 0) == pid && status == 0,
                         "the program failed"))
      break;
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_RunInventoryProgram)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"time per inventory sample of 200 products: table / running the program",
              "BM_InventorySample", "BM_RunInventoryProgram"}})
