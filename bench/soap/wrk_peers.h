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
#include "qtest/child_process.h"

namespace soapbench {

struct Load {
  double rate = 0;
  double p50_us = 0;
  double p99_us = 0;
};

// A wrk latency figure ("1.23ms", "850.00us", "1.02s") in microseconds.
inline double Micros(const char* text) {
  double value = 0;
  char unit[8] = "";
  if (sscanf(text, "%lf%7s", &value, unit) < 1) return 0;
  const std::string u = unit;
  if (u == "ms") return value * 1e3;
  if (u == "s") return value * 1e6;
  return value;
}

// A load run of wrk over the connections (qbench::LoadSeconds); script: a Lua file, or
// empty.
inline Load Wrk(const std::string& url, int connections, const std::string& script = "") {
  const int threads = connections < 2 ? 1 : 2;
  std::string command = "wrk -t" + std::to_string(threads) + " -c" + std::to_string(connections) +
                        " -d" + std::to_string(qbench::LoadSeconds()) + "s --latency ";
  if (!script.empty()) command += "-s " + script + " ";
  command += url + " 2>&1";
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

inline void Report(benchmark::State& state, const Load& load) {
  if (load.rate == 0) state.SkipWithError("wrk gave no figures (are wrk and nginx installed?)");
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
