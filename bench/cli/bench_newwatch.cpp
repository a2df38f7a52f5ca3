// newwatch creating a situation with a 200-target distribution through the driver double
// and the SOAP-hub double: the definition row's insert and 200 access-list inserts, sent
// one after the other as the command sends them (with the existence and base-row queries
// before them), against curl posting the same 201 bodies one after the other.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "soaphub/soaphub_peer.h"

namespace {

constexpr int kTargets = 200;

const std::string& Directory() {
  static const std::string directory = qbench::ScratchDirectory("bench-newwatch");
  return directory;
}

std::string Tables() {
  const std::string path = Directory() + "/tables.sql";
  std::ofstream out(path);
  for (const char* part : {"/soaphub/hub_tables.sql", "/cli/situation/hub_tables.sql",
                           "/cli/situation/newwatch_tables.sql"})
    out << soaphub::ReadFile(soaphub::kFixtures + part) << "\n";
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static soaphub::SoapHubPeer hub("answer", "", "", Tables());
  return hub;
}

std::string Distribution() {
  std::string targets;
  for (int i = 1; i <= kTargets; ++i)
    targets += (i > 1 ? "," : "") + std::string("Primary:bench") + std::to_string(i) + ":LX";
  return targets;
}

// 0 when newwatch created the situation.
int Newwatch(const std::string& name) {
  const std::string command = std::string("OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
                              " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() +
                              " " + OPSCTL + " newwatch -s " + name +
                              " -b Disk_Check -p DISTRIBUTION=" + Distribution() + " 2>/dev/null";
  return std::system(command.c_str());
}

// curl's configuration posting the inserts of the first run, taken from the double's
// record (its bodies after the two queries), each over a connection of its own as the
// command's client makes them. Empty when that run failed.
const std::string& CurlConfig() {
  static const std::string config = [] {
    if (Newwatch("Bench_Sit_0") != 0) return std::string();
    const std::string path = Directory() + "/curl.config";
    std::ofstream out(path);
    for (int n = 3; n <= 3 + kTargets; ++n) {
      const std::string body = TheHub().record() + "/body-" + std::to_string(n) + ".xml";
      if (soaphub::ReadFile(body).find("INSERT INTO") == std::string::npos) return std::string();
      out << (n > 3 ? "next\n" : "") << "url = \"" << TheHub().url() << "\"\n"
          << "header = \"Content-Type: text/xml\"\nheader = \"Connection: close\"\ndata-binary = "
             "\"@"
          << body << "\"\n"
          << "output = \"/dev/null\"\nsilent\n";
    }
    return path;
  }();
  return config;
}

void BM_Newwatch(benchmark::State& state) {
  if (CurlConfig().empty()) {
    state.SkipWithError("the first newwatch run failed");
    return;
  }
  static int created = 0;  // every run of the benchmark, pinned ones too, needs new names
  for (auto _ : state) {
    if (Newwatch("Bench_Sit_" + std::to_string(++created)) != 0) {
      state.SkipWithError("newwatch failed");
      break;
    }
  }
}
BENCHMARK(BM_Newwatch)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlSameBodies(benchmark::State& state) {
  if (CurlConfig().empty()) {
    state.SkipWithError("the first newwatch run failed");
    return;
  }
  const std::string command = "curl -K " + CurlConfig();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlSameBodies)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN(
    {{"time per situation created with a 200-target distribution: newwatch / curl posting "
      "the same 201 bodies",
      "BM_Newwatch", "BM_CurlSameBodies"}})
