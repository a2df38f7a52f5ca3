// START tasks through the deploy request table, from the request to the status row that
// reports the installer tool's run (pauses shortened), against spawning the tool's
// double directly as a user would.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qgn/predicate.h"
#include "qgn/remote_manager.h"
#include "qgn/table_manager.h"
#include "qgn/timer.h"
#include "qpl/deploy_service.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A text column of a status row without its padding.
std::string Column(const uint8_t* row, size_t offset, size_t length) {
  std::string text(reinterpret_cast<const char*>(row) + offset, length);
  text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
  return text;
}

// Reads the status rows the service reports instead of sending them to a server: each
// must report this benchmark's START task as done (return value 0); another row is kept
// as the first wrong one.
class CountingServer : public RemoteManager {
 public:
  CountingServer() { ActiveProxyConnection(1); }
  int Sample(DataSample* sample, ContextInfo*) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (sample->rowSize == kStatusRowSize) {
      for (uint32_t n = 0; n < sample->rowCount; ++n) {
        const uint8_t* row = sample->rows + n * kStatusRowSize;
        int32_t retval = 0;
        std::memcpy(&retval, row + 164, sizeof retval);  // RETVAL, the machine's order
        const std::string transid = Column(row, 64, 84), command = Column(row, 148, 16);
        if (transid == "BENCH" && command == "START" && retval == 0)
          ++statusRows_;
        else if (wrong_.empty())
          wrong_ = "a status row of " + transid + " " + command + " with RETVAL " +
                   std::to_string(retval) + " " + Column(row, 168, 16);
      }
    }
    changed_.notify_all();
    return 0;
  }
  int Stopped(ContextInfo*, unsigned long) override { return 0; }
  // Whether count rows of done tasks came, and no other row, within 20 seconds.
  bool WaitForStatusRows(int count, std::string* why) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool came = changed_.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return statusRows_ >= count || !wrong_.empty(); });
    *why = !wrong_.empty() ? wrong_ : !came ? "no status row within 20 s" : "";
    return why->empty() && statusRows_ == count;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int statusRows_ = 0;
  std::string wrong_;
};

struct Service {
  fs::path root, tool;
  CountingServer* server = nullptr;
  bool ok = false;
};

Service& Started() {
  static Service service = [] {
    Service s;
    s.root = qbench::ScratchDirectory("bench_deploy_tasks");
    std::error_code made;
    fs::create_directories(s.root / "home" / "INSTALLMOVANTA" / "Batch", made);
    if (!made) fs::create_directories(s.root / "depot", made);
    if (made) qbench::SetUpFailed("could not make the install tree: " + made.message());
    s.tool = s.root / "home" / "INSTALLMOVANTA" / "Batch" / "qvrcli";
    std::error_code error;
    fs::copy_file(QVRCLI_DOUBLE, s.tool, error);
    if (error) return s;
    setenv("QUENDAL_HOME", (s.root / "home").c_str(), 1);
    setenv("MOVANTADEPLOY_AGENTDEPOT", (s.root / "depot").c_str(), 1);
    SetDeployWaitsForTest(0, 0);
    s.server = new CountingServer();  // lives as long as the framework's threads
    RemoteManager::Install(s.server);
    while (JQRA_enable_timer() > 0) {
    }
    Initialize_Mgmt_Functions();
    // The server's event request on the status table receives the outcomes.
    TableManager* status = RemoteManager::GetManager()->FindTableManager("QPL", "QNHDYST");
    StartDetail watch;
    watch.detail.sampleType = IntfEvent;
    watch.instructions = std::make_unique<char[]>(1);
    ContextInfo context{1, 0};
    s.ok = status != nullptr && status->AddRequest(std::move(watch), &context) == 0 &&
           RemoteManager::GetManager()->FindTableManager("QPL", "QNHREQT") != nullptr;
    return s;
  }();
  return service;
}

Novem_PredicateArray* StartRequest() {
  const char* values[][2] = {{"COMMAND", "START"},
                             {"TRANSID", "BENCH"},
                             {"PRODUCT", "xx"},
                             {"OPTIONAL", "INSTANCE"},
                             {"TARGETMSN", "inst1"}};
  std::vector<unsigned char> bytes(5 * NOVEM_PRED_ENTRY, 0);
  for (int i = 0; i < 5; ++i) {
    unsigned char* e = bytes.data() + i * NOVEM_PRED_ENTRY;
    e[0] = 1;  // EQ
    strncpy(reinterpret_cast<char*>(e + 2), values[i][0], 12);
    strncpy(reinterpret_cast<char*>(e + 14), values[i][1], 64);
  }
  return new Novem_PredicateArray(5, bytes.data());
}

void BM_DeployStartTask(benchmark::State& state) {
  Service& s = Started();
  if (!s.ok) {
    state.SkipWithError("the deploy service did not start");
    return;
  }
  TableManager* table = RemoteManager::GetManager()->FindTableManager("QPL", "QNHREQT");
  static uint32_t id = 1000;
  static int reported = 0;
  for (auto _ : state) {
    StartDetail detail;
    detail.detail.sampleType = IntfDemand;
    detail.instructions = std::make_unique<char[]>(1);
    detail.predicate.reset(StartRequest());
    ContextInfo context{++id, 0};
    std::string why = "the request table refused the request";
    if (table->AddRequest(std::move(detail), &context) != 0 ||
        !s.server->WaitForStatusRows(++reported, &why)) {
      state.SkipWithError(why.c_str());
      break;
    }
  }
}
BENCHMARK(BM_DeployStartTask)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_SpawnToolDirectly(benchmark::State& state) {
  Service& s = Started();
  std::vector<std::string> words = {s.tool.string(), "-launchprobe", "-aqxx", "-iinst1"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    int status = 0;
    if (!qbench::Require(state, waitpid(pid, &status, 0) == pid && status == 0,
                         "the program failed"))
      break;
  }
}
BENCHMARK(BM_SpawnToolDirectly)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per START task: request table to status row / spawning the tool",
              "BM_DeployStartTask", "BM_SpawnToolDirectly"}})
