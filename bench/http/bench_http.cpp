// Requests per second for a 1 KB file over keep-alive connections (16 connections, wrk),
// served by this layer's file service and by nginx with one worker, in the same run.
// Needs the programs wrk and nginx; prints the ratio of the two rates at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "qbench/peer_ratio.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qwb/qwb.h"

namespace {

std::string g_dir;
double g_ours = 0, g_nginx = 0;

// Runs wrk against the URL and gives its requests per second.
double Wrk(const std::string& url) {
  std::string command = "wrk -t4 -c16 -d5s " + url + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[512];
  double rate = 0;
  while (fgets(line, sizeof line, pipe))
    if (sscanf(line, "Requests/sec: %lf", &rate) == 1) break;
  while (fgets(line, sizeof line, pipe)) {
  }
  pclose(pipe);
  return rate;
}

void Ours(benchmark::State& state) {
  static uint16_t port = 0;
  if (port == 0) {
    std::string transport = "http:" + std::to_string(qtest::FreeLoopbackPort()) + " https:0";
    setenv("QTR_TRANSPORT", transport.c_str(), 1);
    setenv("QWB_HOME", g_dir.c_str(), 1);
    setenv("QWB_CONFIG", (g_dir + "/none").c_str(), 1);
    QWB1_Initialize();
    QWB1_implementation_t info{};
    QWB1_QueryImplementation(sizeof info, &info);
    // The own port is listed in the index; find it through the well-known port's owner.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    port = static_cast<uint16_t>(info.http_port);
  }
  for (auto _ : state) g_ours = Wrk("http://127.0.0.1:" + std::to_string(port) + "/qwb/lib/onekb.tab");
  state.counters["requests_per_second"] = g_ours;
}

void Nginx(benchmark::State& state) {
  uint16_t port = qtest::FreeLoopbackPort();
  std::string conf = g_dir + "/nginx.conf";
  std::ofstream(conf) << "worker_processes 1;\ndaemon off;\npid " << g_dir << "/nginx.pid;\nerror_log "
                      << g_dir << "/nginx.err;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
                      << "  client_body_temp_path " << g_dir << ";\n  proxy_temp_path " << g_dir
                      << ";\n  fastcgi_temp_path " << g_dir << ";\n  uwsgi_temp_path " << g_dir
                      << ";\n  scgi_temp_path " << g_dir << ";\n  server { listen 127.0.0.1:" << port
                      << "; root " << g_dir << "; }\n}\n";
  qtest::ChildProcess nginx({"nginx", "-c", conf, "-p", g_dir});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (auto _ : state) g_nginx = Wrk("http://127.0.0.1:" + std::to_string(port) + "/onekb.tab");
  state.counters["requests_per_second"] = g_nginx;
  nginx.Finish(0, SIGQUIT);
}

}  // namespace

BENCHMARK(Ours)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Nginx)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  char dir[] = "/tmp/qwb_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_dir = dir;
  std::ofstream(g_dir + "/onekb.tab") << std::string(1024, 'x');
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"requests per second: this layer / nginx", "Ours", "Nginx", "requests_per_second"}});
  std::string cleanup = "rm -rf '" + g_dir + "'";
  if (system(cleanup.c_str()) != 0) return 1;
  fflush(stdout);
  _exit(result);
}
