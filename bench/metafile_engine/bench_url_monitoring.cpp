// URL monitoring of 1,000 URLs due every 10 s on nginx (a prefix of the run's own, one
// process, 127.0.0.1 on a free port): pages fetched per second and intervals missed over a
// 10 s window (20 s with QUENDAL_BENCH_LONG), against curl --parallel --parallel-max 50
// fetching the same 1,000 URLs in the same run, what a user scripts instead; the ratio is
// printed. A client task fetches its pages one at a time, so the engine's rate is the URLs'
// own schedule at best.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "xdpudp/anchor.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/url_management.h"
#include "xdpudp/url_manager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kURLs = 1000;
const int kWindowSeconds = qbench::ShortOrLong(10, 20);
constexpr int kIntervalSeconds = 10;

void NoLog(DP_Anchor*, int, const char*, const char*, const char*, const char*, SourceEntry*) {}
void NoRow(DP_Anchor*, ProcessEntry*, SourceEntry*) {}

// nginx serving one small titled page under every /p<n>.html, its access log counting
// the pages it served.
class Nginx {
 public:
  Nginx() {
    dir_ = qbench::ScratchDirectory("bench_url_nginx");
    std::error_code failed;
    if (!fs::create_directories(dir_ / "www", failed) ||
        !fs::create_directories(dir_ / "tmp", failed))
      qbench::SetUpFailed("could not make nginx's folders: " + failed.message());
    qbench::WriteFile(dir_ / "www" / "index.html", "<html><title>Bench</title>body</html>");
    qtest::LoopbackSocket probe = qtest::BindLoopback(SOCK_STREAM);
    port_ = probe.port;
    close(probe.fd);
    std::string d = dir_.string();
    std::ofstream(dir_ / "nginx.conf")
        << "daemon off; master_process off; pid " << d << "/nginx.pid; error_log " << d
        << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n access_log " << d
        << "/access.log;\n client_body_temp_path " << d << "/tmp; proxy_temp_path " << d
        << "/tmp;\n fastcgi_temp_path " << d << "/tmp; uwsgi_temp_path " << d
        << "/tmp; scgi_temp_path " << d << "/tmp;\n types { text/html html; }\n"
        << " server {\n  listen 127.0.0.1:" << port_ << " backlog=1024;\n  root " << d
        << "/www;\n  location / { try_files /index.html =404; }\n }\n}\n";
    nginx_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf"});
    for (int i = 0; i < 100 && !ok_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ok_ = qtest::RunProgram({"curl", "-s", "-o", "/dev/null", URL(0)}, "").has_value();
    }
  }
  ~Nginx() {
    nginx_->Finish(5, SIGTERM);
    fs::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  std::string URL(int n) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/p" + std::to_string(n) + ".html";
  }
  long Served() const {
    std::ifstream in(dir_ / "access.log");
    long lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  int port_ = 0;
  bool ok_ = false;
  std::unique_ptr<qtest::ChildProcess> nginx_;
};

// An object, not a pointer left to the process's end: its destructor stops nginx when the
// program ends, where a leaked one left the server running after the benchmarks.
Nginx& Server() {
  static Nginx server;
  return server;
}

void BM_URLmonitoring(benchmark::State& state) {
  Nginx& nginx = Server();
  if (!nginx.ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  setenv("QAV_WORK_PATH", (nginx.dir().string() + "/").c_str(), 1);
  setenv("QAVP_URL_DATASET_PERIOD", std::to_string(3 * kIntervalSeconds).c_str(), 1);
  QAV0_InitializeProductSpec(nullptr, 1);
  QAVP_RuntimeServices table{};
  table.QueueAndWaitDCHstatus = NoRow;
  table.SendDPlogMessage = NoLog;
  QAVP_RegisterRuntimeServices(&table);
  for (auto _ : state) {
    DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_HTTP, 0);
    QAVP_InitializeUMB(anchor);
    for (int i = 0; i < kURLs; ++i)
      QAVP_AllocateHTTPrequestBlock(anchor, nginx.URL(i).c_str(), nullptr, kIntervalSeconds,
                                    "BENCH", 0, nullptr);
    long before = nginx.Served();
    ProcessEntry* manager = QAVP_InitializeProcessEntry(anchor);
    manager->pDPAB = anchor;
    auto started = Clock::now();
    std::thread task(QAVP_HTTPmanagerTask, manager);
    std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
    long pages = nginx.Served() - before;
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    anchor->JobTermination = 1;
    manager->ThreadControl = QAVP_SHUTDOWN_PROCESS;
    QAVP_WakeURLmanager();
    task.join();
    xdpudp::DestroyAnchor(anchor);
    state.SetIterationTime(seconds);
    state.counters["pages_per_second"] = static_cast<double>(pages) / seconds;
    long due = static_cast<long>(kURLs) * (kWindowSeconds / kIntervalSeconds);
    state.counters["missed_intervals"] = static_cast<double>(std::max(due - pages, 0L));
  }
  QAVP_RegisterRuntimeServices(nullptr);
}
BENCHMARK(BM_URLmonitoring)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_CurlParallel(benchmark::State& state) {
  Nginx& nginx = Server();
  if (!nginx.ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  fs::path list = nginx.dir() / "curl.list";
  {
    std::ofstream out(list);
    for (int i = 0; i < kURLs; ++i)
      out << "url = \"" << nginx.URL(i) << "\"\noutput = \"/dev/null\"\n";
  }
  for (auto _ : state) {
    long before = nginx.Served();
    auto started = Clock::now();
    auto ran = qtest::RunProgram({"curl", "-s", "--no-progress-meter", "--parallel",
                                  "--parallel-max", "50", "-K", list.string()},
                                 "");
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!ran.has_value()) {
      state.SkipWithError("curl did not run");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["pages_per_second"] = static_cast<double>(nginx.Served() - before) / seconds;
  }
}
BENCHMARK(BM_CurlParallel)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

QBENCH_MAIN({{"pages per second: URL monitoring / curl --parallel", "BM_URLmonitoring",
              "BM_CurlParallel", "pages_per_second", "pages_per_second", qbench::Better::kHigher}})
