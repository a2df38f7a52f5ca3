// Requests per second and latency (p50, p99) for files of 64 KiB and 1 MiB served by the
// engine's file server (serveFile through the HTTP layer's connection request) and by nginx
// with one worker, in the same run, over 1, 16 and 64 keep-alive connections (wrk). Needs
// the programs wrk and nginx; prints the ratio of each figure at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qsoap/hub.h"
#include "qsoap/qwb_request.h"
#include "qsoap/served_files.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "wrk_peers.h"

namespace {

// Two benchmarks put the same wrk load on the same two files in g_dir, so they differ only in the
// server. Ours starts the engine inside this process on its first run and keeps it for the later
// ones, while Nginx starts a child process for each run and stops it when the run ends. Both leave
// wrk's figures in counters that main pairs by name into ratios. main must set g_dir and write the
// files before a benchmark runs, because both servers are configured from that path.
std::string g_dir;

std::string FileName(int64_t kib) { return kib == 64 ? "file64k.bin" : "file1m.bin"; }

QWB1_stc_t ServeEngineFile(QWB1_session_t* session) {
  WSQL_QWBRequest request(session);
  serveFile(&request, static_cast<WSQL_Hub*>(session->user_data));
  return QWB1_STC_OK;
}

uint16_t EnginePort() {
  static uint16_t port = 0;
  // The set-up runs on the first call; later calls find the port set and return it.
  if (port != 0) return port;
  port = qtest::FreeLoopbackPort();
  const std::string transport = "http:" + std::to_string(port) + " https:0";
  setenv("QTR_TRANSPORT", transport.c_str(), 1);
  setenv("QWB_CONFIG", (g_dir + "/none").c_str(), 1);
  setenv("QOP_DIRECTORY", g_dir.c_str(), 1);
  QWB1_Initialize();
  // The hub and server are static because the detached listener and the request handler go on
  // using them after this function returns.
  static WSQL_Hub hub("HUB", "soap", "bench", nullptr);
  static QWB1_server_t server = 0;
  if (QWB1_New(&server, "soap", &ServeEngineFile, &hub, 0, nullptr) != QWB1_STC_OK) return 0;
  std::thread([] { QWB1_Listen(server, 0); }).detach();
  // The listener gives no sign of being ready, so the load is held back for half a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return port;
}

void Ours(benchmark::State& state) {
  const uint16_t port = EnginePort();
  soapbench::Load load;
  for (auto _ : state)
    load = soapbench::Wrk(
        "http://127.0.0.1:" + std::to_string(port) + "/soap/" + FileName(state.range(0)),
        static_cast<int>(state.range(1)));
  soapbench::Report(state, load);
}

void Nginx(benchmark::State& state) {
  const uint16_t port = qtest::FreeLoopbackPort();
  // The destructor stops nginx at the end of the function, after the load has finished.
  soapbench::Nginx nginx(g_dir, port);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  soapbench::Load load;
  for (auto _ : state)
    load = soapbench::Wrk(
        "http://127.0.0.1:" + std::to_string(port) + "/soap/" + FileName(state.range(0)),
        static_cast<int>(state.range(1)));
  soapbench::Report(state, load);
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  // Makes six pairs: range(0) is the size in KiB, range(1) the number of connections.
  for (int64_t kib : {64, 1024})
    for (int64_t connections : {1, 16, 64}) benchmark->Args({kib, connections});
}

}  // namespace

// One iteration is a whole wrk run, so the figures come from its counters and not from the loop's
// time.
BENCHMARK(Ours)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Nginx)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  g_dir = qbench::ScratchDirectory("soap_files_bench");
  qbench::WriteFile(g_dir + "/file64k.bin", std::string(64 * 1024, 'x'));
  qbench::WriteFile(g_dir + "/file1m.bin", std::string(1024 * 1024, 'y'));
  const int result = qbench::RunWithRatios(
      argc, argv,
      {{"requests per second: engine files / nginx", "Ours", "Nginx", "requests_per_second"},
       {"latency p50: engine files / nginx", "Ours", "Nginx", "p50_us"},
       {"latency p99: engine files / nginx", "Ours", "Nginx", "p99_us"}});
  const std::string cleanup = "rm -rf '" + g_dir + "'";
  if (system(cleanup.c_str()) != 0) return 1;
  // _exit skips static destructors, which would otherwise run under the listener thread, but it
  // also skips stdio's flush, so stdout is flushed first.
  fflush(stdout);
  _exit(result);
}
