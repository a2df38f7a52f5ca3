// GETCONFIG requests through the deploy request table, each running the real translator
// (qplrunner -g) in a temporary home, against running the translator directly with its
// output read, as an administrator would at a shell. Requests per second, ratio printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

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

constexpr char kMsn[] = "inst1:benchhost:NT";

// Counts the request-table rows the service answers with, and keeps the last RETVAL.
class CountingServer : public RemoteManager {
 public:
  CountingServer() { ActiveProxyConnection(1); }
  int Sample(DataSample* sample, ContextInfo*) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (sample->rowSize == kRequestRowSize && sample->rowCount > 0) {
      memcpy(&lastRetval_, sample->rows + 3844, 4);
      rows_ += sample->rowCount;
    }
    changed_.notify_all();
    return 0;
  }
  int Stopped(ContextInfo*, unsigned long) override { return 0; }
  bool WaitForRows(int count, int32_t* retval) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool came =
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return rows_ >= count; });
    *retval = lastRetval_;
    return came;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int rows_ = 0;
  int32_t lastRetval_ = -1;
};

struct Service {
  fs::path root, translator;
  CountingServer* server = nullptr;
  bool ok = false;
};

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

Service& Started() {
  static Service service = [] {
    Service s;
    s.root = qbench::ScratchDirectory("bench_deploy_getconfig");
    const fs::path agents = s.root / "home" / "MUDARN6";
    std::error_code made;
    fs::create_directories(agents, made);
    if (!made) fs::create_directories(s.root / "depot", made);
    if (!made) fs::create_directories(s.root / "tmp", made);
    if (made) qbench::SetUpFailed("could not make the install tree: " + made.message());
    s.translator = agents / "qplrunner";
    std::error_code error;
    fs::copy_file(QPLRUNNER_PROGRAM, s.translator, error);
    if (error) return s;
    qbench::WriteFile(
        agents / "x9_dd_062000000.xml",
        "<agentConfig><id>x9</id><productDescription>Bench agent</productDescription>"
        "<section name='basic'><property name='A' type='text'/></section></agentConfig>");
    qbench::WriteFile(agents / "kx9rzd.ini",
                      "[Identity]\r\nZelProd=KX9\r\nZelVers=Ver620\r\nQvrVers=V620\r\n");
    std::string values;
    for (int i = 0; i < 40; ++i)
      values += " { key" + std::to_string(i) + "=value" + std::to_string(i) + " } ";
    qbench::WriteFile(agents / (HostName() + "_x9_inst1.cfg"),
                      "INSTANCE=inst1 [\n\tSECTION=S [" + values + " ]\n]\n");
    for (const auto& [name, value] : std::vector<std::pair<const char*, fs::path>>{
             {"QUENDAL_HOME", s.root / "home"},
             {"MOVANTADEPLOY_AGENTDEPOT", s.root / "depot"},
             {"TMPDIR", s.root / "tmp"},
             {"QUENDAL_REGISTRY_DB", s.root / "registry.db"},
             {"QSVC_ACCOUNTS", s.root / "accounts"},
             {"QSVC_LOGON_RIGHTS", s.root / "rights"}})
      setenv(name, value.c_str(), 1);
    s.server = new CountingServer();  // lives as long as the framework's threads
    RemoteManager::Install(s.server);
    while (JQRA_enable_timer() > 0) {
    }
    Initialize_Mgmt_Functions();
    s.ok = RemoteManager::GetManager()->FindTableManager("QPL", "QNHREQT") != nullptr;
    return s;
  }();
  return service;
}

Novem_PredicateArray* GetConfigRequest() {
  const char* values[][2] = {
      {"COMMAND", "GETCONFIG"}, {"TRANSID", "BENCH"}, {"PRODUCT", "x9"}, {"TARGETMSN", kMsn}};
  std::vector<unsigned char> bytes(4 * NOVEM_PRED_ENTRY, 0);
  for (int i = 0; i < 4; ++i) {
    unsigned char* e = bytes.data() + i * NOVEM_PRED_ENTRY;
    e[0] = 1;  // EQ
    strncpy(reinterpret_cast<char*>(e + 2), values[i][0], 12);
    strncpy(reinterpret_cast<char*>(e + 14), values[i][1], 64);
  }
  return new Novem_PredicateArray(4, bytes.data());
}

void BM_DeployGetConfig(benchmark::State& state) {
  Service& s = Started();
  if (!s.ok) {
    state.SkipWithError("the deploy service did not start");
    return;
  }
  TableManager* table = RemoteManager::GetManager()->FindTableManager("QPL", "QNHREQT");
  static uint32_t id = 1000;
  static int answered = 0;
  for (auto _ : state) {
    StartDetail detail;
    detail.detail.sampleType = IntfDemand;
    detail.instructions = std::make_unique<char[]>(1);
    detail.predicate.reset(GetConfigRequest());
    ContextInfo context{++id, 0};
    int32_t retval = -1;
    if (table->AddRequest(std::move(detail), &context) != 0 ||
        !s.server->WaitForRows(++answered, &retval) || retval != 0) {
      state.SkipWithError("no GETCONFIG answer with return code 0");
      break;
    }
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeployGetConfig)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TranslatorDirectly(benchmark::State& state) {
  Service& s = Started();
  std::vector<std::string> words = {s.translator.string(), "-g", kMsn, "-pc", "x9"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Its notes on the instance's start-up are not what is measured.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      state.SkipWithError("spawn failed");
      break;
    }
    char block[4096];
    size_t total = 0;
    for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) total += static_cast<size_t>(n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || total == 0) {
      state.SkipWithError("the translator failed");
      break;
    }
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranslatorDirectly)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"GETCONFIG requests per second: request table / the translator run directly",
              "BM_DeployGetConfig", "BM_TranslatorDirectly", "requests_per_second",
              "requests_per_second"}})
