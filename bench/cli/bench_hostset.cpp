// newhostset creating a list of 1,000 members (its checks, then 50 batches of 20 rows)
// through the driver double and the SOAP-hub double, against curl posting the same 50
// batch bodies one after the other. The bodies are posted without a password, so the
// double records them as they were sent.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "soaphub/soaphub_peer.h"

namespace {

constexpr int kMembers = 1000;
constexpr int kBatches = 50;
// The existence query and the ten systems queries come before the batches.
constexpr int kRequests = 1 + 10 + kBatches;

std::string Tables() {
  const std::string path = qbench::ScratchDirectory("bench-hostset") + "/tables.sql";
  std::ofstream out(path);
  out << soaphub::ReadFile(soaphub::kFixtures + "/soaphub/hub_tables.sql") << "\n"
      << soaphub::ReadFile(soaphub::kFixtures + "/cli/hostset/hub_tables.sql") << "\n"
      << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " << kMembers
      << ") INSERT INTO Y7SRV.INODESTS SELECT printf('system_%04d', i), 'hub1', 'M', "
      << "'8000000000000000000000000000000000000000000', 'LX' FROM n;\n";
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static soaphub::SoapHubPeer hub("answer", "", "", Tables());
  return hub;
}

// The exit status of the command, its output counted for the marker; -1 when it did not
// run.
int Run(const std::string& command, const char* marker, int* markers) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (pipe == nullptr) return -1;
  std::string output;
  char buffer[8192];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    output.append(buffer, got);
  if (markers != nullptr) {
    *markers = 0;
    for (size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1))
      ++*markers;
  }
  return pclose(pipe.release());
}

std::string Newhostset(int list) {
  std::string command = std::string("env -u OPSCTL_PASSWORD OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
                        " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() + " " +
                        OPSCTL + " newhostset -l Bench_" + std::to_string(list) + " -m";
  char name[32];
  for (int i = 1; i <= kMembers; ++i) {
    std::snprintf(name, sizeof name, " system_%04d", i);
    command += name;
  }
  return command + " 2>/dev/null";
}

int lists = 0;  // each run creates a list of its own

void BM_NewhostsetDrivers(benchmark::State& state) {
  for (auto _ : state) {
    if (Run(Newhostset(++lists), "", nullptr) != 0) {
      state.SkipWithError("newhostset failed");
      break;
    }
  }
}
BENCHMARK(BM_NewhostsetDrivers)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlBatches(benchmark::State& state) {
  // The batch bodies of one run of the command, as the double received them: the run's
  // last requests.
  if (Run(Newhostset(++lists), "", nullptr) != 0) {
    state.SkipWithError("newhostset failed");
    return;
  }
  int bodies = 0;
  while (std::ifstream(TheHub().record() + "/body-" + std::to_string(bodies + 1) + ".xml"))
    ++bodies;
  if (bodies < kRequests) {
    state.SkipWithError("the run left too few bodies");
    return;
  }
  // Each body on a connection of its own and without waiting for a "100 Continue", as
  // the command's client posts them.
  std::string command = "curl -s";
  for (int b = bodies - kBatches + 1; b <= bodies; ++b)
    command +=
        std::string(b > bodies - kBatches + 1 ? " --next" : "") +
        " -X POST -H 'Content-Type: text/xml' -H 'Expect:' -H 'Connection: close' --data-binary @" +
        TheHub().record() + "/body-" + std::to_string(b) + ".xml '" + TheHub().url() + "'";
  for (auto _ : state) {
    int answers = 0;
    if (Run(command, "<SOAP-CHK:Success", &answers) != 0 || answers != kBatches) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlBatches)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per list of 1,000 members: opsctl newhostset / curl posting its 50 batches",
              "BM_NewhostsetDrivers", "BM_CurlBatches"}})
