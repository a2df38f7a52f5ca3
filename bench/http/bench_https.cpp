// HTTPS: requests per second for a 1 KB file over TLS 1.3 keep-alive connections (16
// connections, wrk), served by this layer's https listener through the transport's SSL
// module and by nginx with one worker, the same certificate and cipher suite; and full
// handshakes per second (openssl s_time -new) against this layer and against
// `openssl s_server`; twice: first with both servers free to run on any CPU, then with
// each server on one CPU (every thread of this process on the CPU it was pinned to, the
// peer server on the same one). The clients run on two other CPUs (taskset) in both.
// Needs wrk, nginx, openssl and taskset; prints the ratio of each figure of both runs at
// the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "qbench/peer_cpus.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbench/wrk.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_certificates.h"
#include "qwb/qwb.h"

namespace {

// The TLS 1.3 suite the handshake client offers alone; wrk and both servers keep
// OpenSSL's defaults, so they agree on the same suite as well.
constexpr const char* kSuite = "TLS_AES_128_GCM_SHA256";

std::string g_dir;
// Where the peer servers and the clients run in each of the two runs.
qbench::PeerCpus* g_cpus = nullptr;
qtest::TestCertificates* g_certificates = nullptr;

// Requests per second of wrk against the URL, 0 when wrk gave no figure or some answers
// were not the file.
double WrkRate(const std::string& url) {
  return qbench::RunWrk("taskset -c " + g_cpus->ClientCpus(2) + " wrk -t2 -c16 -d" +
                        std::to_string(qbench::LoadSeconds()) + "s " + url)
      .rate;
}

// Full TLS 1.3 handshakes per second of openssl s_time against the port, 0 when it gave
// no figure. The count is s_time's, the time the wall clock's around it.
double HandshakeRate(uint16_t port) {
  std::string command = "taskset -c " + g_cpus->ClientCpus(2) +
                        " openssl s_time -new -tls1_3 -ciphersuites " + kSuite + " -time " +
                        std::to_string(qbench::LoadSeconds()) +
                        " -connect 127.0.0.1:" + std::to_string(port) + " 2>&1";
  auto started = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[512];
  double connections = 0;
  while (fgets(line, sizeof line, pipe)) {
    double count = 0;
    if (sscanf(line, "%lf connections in %*[0-9.]s;", &count) == 1 && connections == 0)
      connections = count;
  }
  pclose(pipe);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return seconds > 0 ? connections / seconds : 0;
}

void Report(benchmark::State& state, const char* counter, double rate, const char* tool) {
  state.counters[counter] = rate;
  if (rate == 0) state.SkipWithError((std::string(tool) + " gave no figure").c_str());
}

// This process's https port, its server started on first use.
uint16_t OurPort() {
  static uint16_t port = 0;
  if (port != 0) return port;
  port = qtest::FreeLoopbackPort();
  std::string transport =
      "http:" + std::to_string(qtest::FreeLoopbackPort()) + " https:" + std::to_string(port);
  setenv("QTR_TRANSPORT", transport.c_str(), 1);
  setenv("QWB_HOME", g_dir.c_str(), 1);
  setenv("QWB_CONFIG", (g_dir + "/none").c_str(), 1);
  setenv("QTRB_SSLMODULE", QTRBE_MODULE, 1);
  for (const std::string& setting : g_certificates->ServerSettings()) {
    size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  QWB1_Initialize();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return port;
}

void OursRequests(benchmark::State& state) {
  uint16_t port = OurPort();
  double rate = 0;
  for (auto _ : state)
    rate = WrkRate("https://127.0.0.1:" + std::to_string(port) + "/qwb/lib/onekb.tab");
  Report(state, "requests_per_second", rate, "wrk");
}

void NginxRequests(benchmark::State& state) {
  uint16_t port = qtest::FreeLoopbackPort();
  std::string conf = g_dir + "/nginx.conf";
  std::ofstream(conf) << "worker_processes 1;\ndaemon off;\npid " << g_dir
                      << "/nginx.pid;\nerror_log " << g_dir
                      << "/nginx.err;\nevents { worker_connections 1024; }\nhttp {\n"
                      << "  access_log off;\n  client_body_temp_path " << g_dir
                      << ";\n  proxy_temp_path " << g_dir << ";\n  fastcgi_temp_path " << g_dir
                      << ";\n  uwsgi_temp_path " << g_dir << ";\n  scgi_temp_path " << g_dir
                      << ";\n  server {\n    listen 127.0.0.1:" << port << " ssl;\n    root "
                      << g_dir << ";\n    ssl_certificate " << g_certificates->certificate("server")
                      << ";\n    ssl_certificate_key " << g_certificates->key("server")
                      << ";\n    ssl_protocols TLSv1.2 TLSv1.3;\n    ssl_session_tickets off;\n"
                      << "  }\n}\n";
  // Pinned, nginx serves on the CPU this process serves on; unpinned, anywhere.
  qtest::ChildProcess nginx(g_cpus->Server({"nginx", "-c", conf, "-p", g_dir}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double rate = 0;
  for (auto _ : state) rate = WrkRate("https://127.0.0.1:" + std::to_string(port) + "/onekb.tab");
  Report(state, "requests_per_second", rate, "wrk");
  nginx.Finish(0, SIGQUIT);
}

void OursHandshakes(benchmark::State& state) {
  uint16_t port = OurPort();
  double rate = 0;
  for (auto _ : state) rate = HandshakeRate(port);
  Report(state, "handshakes_per_second", rate, "openssl s_time");
}

void OpensslServerHandshakes(benchmark::State& state) {
  uint16_t port = qtest::FreeLoopbackPort();
  qtest::ChildProcess server(g_cpus->Server(
      {"openssl", "s_server", "-quiet", "-www", "-no_ticket", "-accept", std::to_string(port),
       "-cert", g_certificates->certificate("server"), "-key", g_certificates->key("server")}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double rate = 0;
  for (auto _ : state) rate = HandshakeRate(port);
  Report(state, "handshakes_per_second", rate, "openssl s_time");
  server.Finish(0, SIGTERM);
}

}  // namespace

BENCHMARK(OursRequests)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(NginxRequests)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(OursHandshakes)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(OpensslServerHandshakes)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  g_dir = qbench::ScratchDirectory("qwb_bench_https");
  qbench::WriteFile(g_dir + "/onekb.tab", std::string(1024, 'x'));
  qtest::TestCertificates certificates;
  if (!certificates.ok()) {
    std::fprintf(stderr, "%s\n", certificates.error().c_str());
    return 1;
  }
  g_certificates = &certificates;
  qbench::PeerCpus cpus;
  g_cpus = &cpus;
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"TLS 1.3 requests per second: this layer / nginx", "OursRequests", "NginxRequests",
        "requests_per_second"},
       {"TLS 1.3 handshakes per second: this layer / openssl s_server", "OursHandshakes",
        "OpensslServerHandshakes", "handshakes_per_second"}},
      qbench::Placement::kUnpinnedAndPinned);
  std::string cleanup = "rm -rf '" + g_dir + "'";
  if (system(cleanup.c_str()) != 0) return 1;
  fflush(stdout);
  _exit(result);
}
