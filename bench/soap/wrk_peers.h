// The HTTP load of the SOAP benchmarks: wrk against a URL (a Lua script may give the
// method and body), its rate and latency figures as counters, and nginx with one worker
// serving a directory under /soap/ for the same load.
#pragma once

#include <benchmark/benchmark.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/wrk.h"
#include "qtest/child_process.h"

namespace soapbench {

using Load = qbench::WrkLoad;

// A load run of wrk over the connections (qbench::LoadSeconds); script: a Lua file, or
// empty.
inline Load Wrk(const std::string& url, int connections, const std::string& script = "") {
  const int threads = connections < 2 ? 1 : 2;
  std::string command = "wrk -t" + std::to_string(threads) + " -c" + std::to_string(connections) +
                        " -d" + std::to_string(qbench::LoadSeconds()) + "s --latency ";
  if (!script.empty()) command += "-s " + script + " ";
  return qbench::RunWrk(command + url);
}

inline void Report(benchmark::State& state, const Load& load) {
  if (!load.failure.empty()) state.SkipWithError(("the load run failed: " + load.failure).c_str());
  state.counters["requests_per_second"] = load.rate;
  state.counters["p50_us"] = load.p50_us;
  state.counters["p99_us"] = load.p99_us;
}

// nginx with one worker on the port, serving dir under /soap/ (its files in dir too), for
// as long as the object lives.
class Nginx {
 public:
  Nginx(const std::string& dir, int port) {
    const std::string conf = dir + "/nginx.conf";
    std::ofstream(conf) << "worker_processes 1;\ndaemon off;\npid " << dir
                        << "/nginx.pid;\nerror_log " << dir
                        << "/nginx.err;\nevents { worker_connections 1024; }\nhttp {\n"
                        << "  access_log off;\n  client_body_temp_path " << dir
                        << ";\n  proxy_temp_path " << dir << ";\n  fastcgi_temp_path " << dir
                        << ";\n  uwsgi_temp_path " << dir << ";\n  scgi_temp_path " << dir
                        << ";\n  server { listen 127.0.0.1:" << port << "; location /soap/ { alias "
                        << dir << "/; } }\n}\n";
    process_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{"nginx", "-c", conf, "-p", dir});
  }
  ~Nginx() { process_->Finish(0, SIGQUIT); }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

 private:
  std::unique_ptr<qtest::ChildProcess> process_;
};

}  // namespace soapbench
