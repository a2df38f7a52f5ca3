// The deploy interface's file transfer over loopback: MB/s of a 100 MB file sent in full
// calls (2000 chunks each) against a socat TCP copy of the same file, and calls per
// second of one-chunk calls against the runtime's null call. The service's stub and file
// writer serve in this process; the caller check is left out, as no agent is connected.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "deploy_interface.h"
#include "echo_interface.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qfn/bytes.h"
#include "qfn/pfm1.h"
#include "qpl/deploy_service.h"
#include "qrp/qrp.h"
#include "qtest/free_port.h"
#include "service_internal.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr size_t kFileSize = size_t(100) << 20;
constexpr size_t kChunksPerFullCall = 2000;

struct Served {
  fs::path root, source;
  std::string data;
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  bool ok = false;
};

Served& Server() {
  static Served* served = [] {
    auto* s = new Served;
    // The served state is never destroyed: the listener thread still uses it.
    s->root = qbench::ScratchDirectory("bench_deploy_transfer");
    std::error_code made;
    fs::create_directories(s->root / "home", made);
    if (!made) fs::create_directories(s->root / "depot", made);
    if (made) qbench::SetUpFailed("could not make the install tree: " + made.message());
    setenv("QUENDAL_HOME", (s->root / "home").c_str(), 1);
    setenv("MOVANTADEPLOY_AGENTDEPOT", (s->root / "depot").c_str(), 1);
    if (Initialize_Quendal_Home() == nullptr) return s;
    qpl_service::qpl_task_mgr_init();
    std::mt19937 random(93);
    s->data.resize(kFileSize);
    for (char& c : s->data) c = static_cast<char>(random());
    s->source = s->root / "source.bin";
    qbench::WriteFile(s->source, s->data);
    using StubEntry = void (*)();
    static const StubEntry stubs[1] = {reinterpret_cast<StubEntry>(qpl_service::TransferStubBody)};
    static const qpl_service::DeployManagerEpv manager = {qpl_service::BinaryDataTransfer};
    status__t st = 0;
    rpc__register_mgr(&uuid__nil, &qpl_service::kDeployInterface, stubs, &manager, &st);
    if (st == 0) rpc__register(&echo::kSpec, echo::ServerEpv(), &st);
    if (st == 0) rpc__use_family(2, s->address, &s->length, &st);
    if (st != 0) return s;
    std::thread([] {
      status__t ignored = 0;
      rpc__listen(8, &ignored);
    }).detach();
    s->ok = qpl_service::TaskManagerStarted();
    return s;
  }();
  return *served;
}

// One request's data area, written from the layout.
std::vector<uint8_t> Request(const char* destination, uint32_t first, const char* data,
                             size_t chunks, size_t lastBytes) {
  std::vector<uint8_t> area(qpl_service::kChunksOffset + chunks * qpl_service::kChunkSize, 0);
  strncpy(reinterpret_cast<char*>(area.data() + 84), destination, 254);
  qfn::StoreLE32(&area[344], first);
  qfn::StoreLE32(&area[348], static_cast<uint32_t>(chunks) - 1);
  qfn::StoreLE16(&area[352], static_cast<uint16_t>(chunks));
  qfn::StoreLE16(&area[354], static_cast<uint16_t>(chunks));
  for (size_t k = 0; k < chunks; ++k) {
    uint8_t* chunk = &area[qpl_service::kChunksOffset + k * qpl_service::kChunkSize];
    const size_t bytes = k + 1 == chunks ? lastBytes : 4096;
    qfn::StoreLE32(chunk, static_cast<uint32_t>(bytes));
    memcpy(chunk + 4, data + k * 4096, bytes);
  }
  return area;
}

// One call; the transfer status, or ~0 for a fault.
uint32_t Transfer(handle_t handle, const std::vector<uint8_t>& area) {
  std::vector<uint8_t> packet(QRP_PACKET_HEADER + area.size());
  memcpy(packet.data() + QRP_PACKET_HEADER, area.data(), area.size());
  uint32_t status = ~0u;
  PFM1_Run([&] {
    uint8_t buffer[1024];
    uint8_t* reply = nullptr;
    uint32_t length = 0, drep = 0;
    uint8_t mustFree = 0;
    status__t st = 0;
    rpc__sar(handle, 0, &qpl_service::kDeployInterface, 0, packet.data(),
             static_cast<uint32_t>(area.size()), buffer, sizeof buffer, &reply, &length, &drep,
             &mustFree, &st);
    if (st == 0 && length >= 4) status = qfn::LoadLE32(reply + QRP_PACKET_HEADER);
    if (mustFree && reply != nullptr) rpc__free_pkt(reply);
  });
  return status;
}

struct Binding {
  handle_t handle = nullptr;
  Binding() {
    Served& s = Server();
    status__t st = 0;
    handle = rpc__bind(&uuid__nil, s.address, s.length, &st);
  }
  ~Binding() {
    status__t st = 0;
    if (handle != nullptr) rpc__free_handle(handle, &st);
  }
};

void BM_DeployFile(benchmark::State& state) {
  Served& s = Server();
  if (!s.ok) return state.SkipWithError("the deploy service did not start");
  Binding binding;
  const size_t chunks = kFileSize / 4096;
  for (auto _ : state) {
    for (size_t done = 0; done < chunks; done += kChunksPerFullCall) {
      const size_t n = std::min(kChunksPerFullCall, chunks - done);
      const std::vector<uint8_t> area =
          Request("bench/copy.bin", done == 0 ? 1 : 0, s.data.data() + done * 4096, n, 4096);
      if (Transfer(binding.handle, area) != 0) return state.SkipWithError("a transfer failed");
    }
  }
  state.counters["MB_per_second"] = benchmark::Counter(
      static_cast<double>(kFileSize) / 1e6 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeployFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// socat receiving on a loopback TCP port into a file, and sending the file to it.
pid_t Spawn(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

bool Waited(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

void BM_SocatCopy(benchmark::State& state) {
  Served& s = Server();
  if (!s.ok) return state.SkipWithError("the deploy service did not start");
  const std::string copy = (s.root / "socat.bin").string();
  for (auto _ : state) {
    const std::string port = std::to_string(qtest::FreeLoopbackPort(SOCK_STREAM));
    pid_t receiver = Spawn({"socat", "-u", "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr",
                            "OPEN:" + copy + ",creat,trunc"});
    // The sender retries until the receiver listens.
    pid_t sender = Spawn({"socat", "-u", "OPEN:" + s.source.string(),
                          "TCP:127.0.0.1:" + port + ",retry=50,interval=0.01"});
    if (!Waited(sender) || !Waited(receiver)) return state.SkipWithError("socat failed");
  }
  state.counters["MB_per_second"] = benchmark::Counter(
      static_cast<double>(kFileSize) / 1e6 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SocatCopy)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeployOneChunkCall(benchmark::State& state) {
  Served& s = Server();
  if (!s.ok) return state.SkipWithError("the deploy service did not start");
  Binding binding;
  const std::vector<uint8_t> area = Request("bench/small.bin", 1, s.data.data(), 1, 4096);
  for (auto _ : state)
    if (Transfer(binding.handle, area) != 0) return state.SkipWithError("a transfer failed");
  state.counters["calls_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeployOneChunkCall)->Iterations(2000)->UseRealTime();

void BM_NullCall(benchmark::State& state) {
  Served& s = Server();
  if (!s.ok) return state.SkipWithError("the deploy service did not start");
  Binding binding;
  std::vector<uint8_t> reply;
  for (auto _ : state)
    if (echo::TryCall(binding.handle, 0, {}, &reply) != 0)
      return state.SkipWithError("a null call failed");
  state.counters["calls_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NullCall)->Iterations(2000)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"MB/s of a 100 MB file: deploy calls / socat TCP copy", "BM_DeployFile",
              "BM_SocatCopy", "MB_per_second", "", qbench::Better::kHigher},
             {"calls per second: one-chunk deploy call / null call", "BM_DeployOneChunkCall",
              "BM_NullCall", "calls_per_second", "", qbench::Better::kHigher, "", true}})
