// Requests per second, latency (p50, p99), server CPU time and the server's voluntary context
// switches per request for a 1 KB file
// over keep-alive connections (16 connections, wrk; and 80, more than a listen polls, fewer
// than one peer may keep open), served by this layer's file service and by nginx with one
// worker, in the same run, twice: first with both servers free to run on any CPU, then with
// each server on one CPU (every thread of this process on the CPU it was pinned to, nginx
// on the same one) and wrk on two others (taskset). Beside them, in both runs, the
// all-on-one-CPU form: the server and wrk on one CPU. Needs the programs wrk, nginx and
// taskset; prints the ratio of each figure of both runs at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "qbench/peer_cpus.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbench/wrk.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qwb/qwb.h"

namespace {

std::string g_dir;

// Where nginx and wrk run in each of the two runs.
qbench::PeerCpus* g_cpus = nullptr;

using Load = qbench::WrkLoad;

// Keep-alive connections of the runs, and of the runs with many.
constexpr int kConnections = 16;
constexpr int kManyConnections = 80;

// Runs wrk against the URL over that many connections, on the given CPUs (a taskset list)
// or on two of the load's own.
Load Wrk(const std::string& url, int connections, const std::string& cpus = "") {
  return qbench::RunWrk("taskset -c " + (cpus.empty() ? g_cpus->ClientCpus(2) : cpus) +
                        " wrk -t2 -c" + std::to_string(connections) + " -d" +
                        std::to_string(qbench::LoadSeconds()) + "s --latency " + url);
}

// User and system CPU seconds of a process (and its reaped children's, not counted here).
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A figure of a process added up over it and its direct children (nginx's master and
// worker).
double OverTree(pid_t pid, double (*figure)(pid_t)) {
  double total = figure(pid);
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  pid_t child = 0;
  while (children >> child) total += figure(child);
  return total;
}

// Voluntary context switches of this process, every thread of it, those that ended
// included (wrk, a child, is not counted): the server's threads blocking or standing by.
double OwnSwitches() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_nvcsw);
}

// Voluntary context switches of a single-threaded process.
double Switches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stod(line.substr(24));
  return 0;
}

void Report(benchmark::State& state, const Load& load, double cpu_seconds, double switches) {
  state.counters["requests_per_second"] = load.rate;
  state.counters["p50_us"] = load.p50_us;
  state.counters["p99_us"] = load.p99_us;
  state.counters["cpu_us_per_request"] = load.requests > 0 ? cpu_seconds * 1e6 / load.requests : 0;
  state.counters["switches_per_request"] = load.requests > 0 ? switches / load.requests : 0;
  if (!load.failure.empty()) state.SkipWithError(("the load run failed: " + load.failure).c_str());
}

// With one_cpu, the all-on-one-CPU form: the server's threads and wrk on one CPU.
void ServeOurs(benchmark::State& state, int connections, bool one_cpu = false) {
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
  Load load;
  double cpu = 0, switches = 0;
  std::unique_ptr<qbench::AllOnOneCpu> one;
  if (one_cpu) one = std::make_unique<qbench::AllOnOneCpu>();
  if (one && !one->ok()) return state.SkipWithError(one->why().c_str());
  for (auto _ : state) {
    double before = CpuSeconds(getpid());
    double switches_before = OwnSwitches();
    load = Wrk("http://127.0.0.1:" + std::to_string(port) + "/qwb/lib/onekb.tab", connections,
               one ? std::to_string(one->cpu()) : "");
    cpu = CpuSeconds(getpid()) - before;
    switches = OwnSwitches() - switches_before;
  }
  Report(state, load, cpu, switches);
}

void ServeNginx(benchmark::State& state, int connections, bool one_cpu = false) {
  uint16_t port = qtest::FreeLoopbackPort();
  std::string conf = g_dir + "/nginx.conf";
  std::ofstream(conf)
      << "worker_processes 1;\ndaemon off;\npid " << g_dir << "/nginx.pid;\nerror_log " << g_dir
      << "/nginx.err;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
      << "  client_body_temp_path " << g_dir << ";\n  proxy_temp_path " << g_dir
      << ";\n  fastcgi_temp_path " << g_dir << ";\n  uwsgi_temp_path " << g_dir
      << ";\n  scgi_temp_path " << g_dir << ";\n  server { listen 127.0.0.1:" << port << "; root "
      << g_dir << "; }\n}\n";
  // Pinned, nginx serves on the CPU this process serves on; unpinned, anywhere. All on one
  // CPU, it starts on that CPU, and wrk runs there too.
  std::unique_ptr<qbench::AllOnOneCpu> one;
  if (one_cpu) one = std::make_unique<qbench::AllOnOneCpu>();
  if (one && !one->ok()) return state.SkipWithError(one->why().c_str());
  qtest::ChildProcess nginx(g_cpus->Server({"nginx", "-c", conf, "-p", g_dir}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  pid_t master = 0;
  std::ifstream(g_dir + "/nginx.pid") >> master;
  Load load;
  double cpu = 0, switches = 0;
  for (auto _ : state) {
    double before = master ? OverTree(master, CpuSeconds) : 0;
    double switches_before = master ? OverTree(master, Switches) : 0;
    load = Wrk("http://127.0.0.1:" + std::to_string(port) + "/onekb.tab", connections,
               one ? std::to_string(one->cpu()) : "");
    cpu = master ? OverTree(master, CpuSeconds) - before : 0;
    switches = master ? OverTree(master, Switches) - switches_before : 0;
  }
  Report(state, load, cpu, switches);
  nginx.Finish(0, SIGQUIT);
}

void Ours(benchmark::State& state) { ServeOurs(state, kConnections); }
void Nginx(benchmark::State& state) { ServeNginx(state, kConnections); }
void OursManyConnections(benchmark::State& state) { ServeOurs(state, kManyConnections); }
void NginxManyConnections(benchmark::State& state) { ServeNginx(state, kManyConnections); }
void OursOneCpu(benchmark::State& state) { ServeOurs(state, kConnections, true); }
void NginxOneCpu(benchmark::State& state) { ServeNginx(state, kConnections, true); }

}  // namespace

BENCHMARK(Ours)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Nginx)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(OursManyConnections)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(NginxManyConnections)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(OursOneCpu)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(NginxOneCpu)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  g_dir = qbench::ScratchDirectory("qwb_bench");
  qbench::WriteFile(g_dir + "/onekb.tab", std::string(1024, 'x'));
  qbench::PeerCpus cpus;
  g_cpus = &cpus;
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"requests per second: this layer / nginx", "Ours", "Nginx", "requests_per_second"},
       {"latency p50: this layer / nginx", "Ours", "Nginx", "p50_us"},
       {"latency p99: this layer / nginx", "Ours", "Nginx", "p99_us"},
       {"CPU per request: this layer / nginx", "Ours", "Nginx", "cpu_us_per_request"},
       {"voluntary context switches per request: this layer / nginx", "Ours", "Nginx",
        "switches_per_request"},
       {"requests per second, 80 connections: this layer / nginx", "OursManyConnections",
        "NginxManyConnections", "requests_per_second"},
       {"latency p99, 80 connections: this layer / nginx", "OursManyConnections",
        "NginxManyConnections", "p99_us"},
       {"requests per second, all on one CPU (server and wrk): this layer / nginx", "OursOneCpu",
        "NginxOneCpu", "requests_per_second"},
       {"latency p99, all on one CPU (server and wrk): this layer / nginx", "OursOneCpu",
        "NginxOneCpu", "p99_us"},
       {"CPU per request, all on one CPU (server and wrk): this layer / nginx", "OursOneCpu",
        "NginxOneCpu", "cpu_us_per_request"}},
      qbench::Placement::kUnpinnedAndPinned);
  std::string cleanup = "rm -rf '" + g_dir + "'";
  if (system(cleanup.c_str()) != 0) return 1;
  fflush(stdout);
  _exit(result);
}
