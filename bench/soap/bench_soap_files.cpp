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
#include "qsoap/hub.h"
#include "qsoap/qwb_request.h"
#include "qsoap/served_files.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace {

std::string g_dir;

struct Load {
  double rate = 0;
  double p50_us = 0;
  double p99_us = 0;
};

// A wrk latency figure ("1.23ms", "850.00us", "1.02s") in microseconds.
double Micros(const char* text) {
  double value = 0;
  char unit[8] = "";
  if (sscanf(text, "%lf%7s", &value, unit) < 1) return 0;
  const std::string u = unit;
  if (u == "ms") return value * 1e3;
  if (u == "s") return value * 1e6;
  return value;
}

Load Wrk(const std::string& url, int connections) {
  const int threads = connections < 2 ? 1 : 2;
  const std::string command = "wrk -t" + std::to_string(threads) + " -c" +
                              std::to_string(connections) + " -d3s --latency " + url + " 2>&1";
  Load load;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return load;
  char line[512], figure[64];
  while (fgets(line, sizeof line, pipe)) {
    if (sscanf(line, " 50%% %63s", figure) == 1) load.p50_us = Micros(figure);
    if (sscanf(line, " 99%% %63s", figure) == 1) load.p99_us = Micros(figure);
    sscanf(line, "Requests/sec: %lf", &load.rate);
  }
  pclose(pipe);
  return load;
}

void Report(benchmark::State& state, const Load& load) {
  if (load.rate == 0) state.SkipWithError("wrk gave no figures (are wrk and nginx installed?)");
  state.counters["requests_per_second"] = load.rate;
  state.counters["p50_us"] = load.p50_us;
  state.counters["p99_us"] = load.p99_us;
}

std::string FileName(int64_t kib) { return kib == 64 ? "file64k.bin" : "file1m.bin"; }

QWB1_stc_t ServeEngineFile(QWB1_session_t* session) {
  WSQL_QWBRequest request(session);
  serveFile(&request, static_cast<WSQL_Hub*>(session->user_data));
  return QWB1_STC_OK;
}

uint16_t EnginePort() {
  static uint16_t port = 0;
  if (port != 0) return port;
  port = qtest::FreeLoopbackPort();
  const std::string transport = "http:" + std::to_string(port) + " https:0";
  setenv("QTR_TRANSPORT", transport.c_str(), 1);
  setenv("QWB_CONFIG", (g_dir + "/none").c_str(), 1);
  setenv("QOP_DIRECTORY", g_dir.c_str(), 1);
  QWB1_Initialize();
  static WSQL_Hub hub("HUB", "soap", "bench", nullptr);
  static QWB1_server_t server = 0;
  if (QWB1_New(&server, "soap", &ServeEngineFile, &hub, 0, nullptr) != QWB1_STC_OK) return 0;
  std::thread([] { QWB1_Listen(server, 0); }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return port;
}

void Ours(benchmark::State& state) {
  const uint16_t port = EnginePort();
  Load load;
  for (auto _ : state)
    load = Wrk("http://127.0.0.1:" + std::to_string(port) + "/soap/" + FileName(state.range(0)),
               static_cast<int>(state.range(1)));
  Report(state, load);
}

void Nginx(benchmark::State& state) {
  const uint16_t port = qtest::FreeLoopbackPort();
  const std::string conf = g_dir + "/nginx.conf";
  std::ofstream(conf) << "worker_processes 1;\ndaemon off;\npid " << g_dir
                      << "/nginx.pid;\nerror_log " << g_dir
                      << "/nginx.err;\nevents { worker_connections 1024; }\nhttp {\n"
                      << "  access_log off;\n  client_body_temp_path " << g_dir
                      << ";\n  proxy_temp_path " << g_dir << ";\n  fastcgi_temp_path " << g_dir
                      << ";\n  uwsgi_temp_path " << g_dir << ";\n  scgi_temp_path " << g_dir
                      << ";\n  server { listen 127.0.0.1:" << port << "; location /soap/ { alias "
                      << g_dir << "/; } }\n}\n";
  qtest::ChildProcess nginx({"nginx", "-c", conf, "-p", g_dir});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Load load;
  for (auto _ : state)
    load = Wrk("http://127.0.0.1:" + std::to_string(port) + "/soap/" + FileName(state.range(0)),
               static_cast<int>(state.range(1)));
  Report(state, load);
  nginx.Finish(0, SIGQUIT);
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  for (int64_t kib : {64, 1024})
    for (int64_t connections : {1, 16, 64}) benchmark->Args({kib, connections});
}

}  // namespace

BENCHMARK(Ours)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Nginx)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  char dir[] = "/tmp/soap_files_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_dir = dir;
  std::ofstream(g_dir + "/file64k.bin") << std::string(64 * 1024, 'x');
  std::ofstream(g_dir + "/file1m.bin") << std::string(1024 * 1024, 'y');
  const int result = qbench::RunWithRatios(
      argc, argv,
      {{"requests per second: engine files / nginx", "Ours", "Nginx", "requests_per_second"},
       {"latency p50: engine files / nginx", "Ours", "Nginx", "p50_us"},
       {"latency p99: engine files / nginx", "Ours", "Nginx", "p99_us"}});
  const std::string cleanup = "rm -rf '" + g_dir + "'";
  if (system(cleanup.c_str()) != 0) return 1;
  fflush(stdout);
  _exit(result);
}
