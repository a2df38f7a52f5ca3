// upkeepprobe -o STOP over 100 managed systems with 10 situations each (about 1,300
// statements, one after the other), through the driver double and the SOAP-hub double,
// against curl posting the same bodies over one connection. The bodies are posted without
// a password, so the double records them as they were sent.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "driver_runs.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "soaphub/soaphub_peer.h"

namespace {

constexpr int kSystems = 100;
constexpr int kSituations = 10;
// Per system: the online check, the walk's one step, the situations and their commands.
constexpr int kRequests = kSystems * (3 + kSituations);

std::string System(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "bench%03d", n);
  return name;
}

std::string Tables(const std::string& directory) {
  const std::string path = directory + "/tables.sql";
  std::ofstream out(path);
  out << soaphub::ReadFile(soaphub::kFixtures + "/soaphub/hub_tables.sql") << "\n"
      << soaphub::ReadFile(soaphub::kFixtures + "/cli/actions/maintenance_tables.sql") << "\n";
  for (int n = 0; n < kSystems; ++n) {
    out << "INSERT INTO Y7SRV.INODESTS VALUES ('" << System(n)
        << "', 'LX', 'HUB_MS', '', 'Y', '');\n";
    for (int s = 0; s < kSituations; ++s)
      out << "INSERT INTO Y7SRV.TOBJACCL VALUES ('Bench_Sit_" << s << "', '" << System(n)
          << "', '5140', 'u');\n";
  }
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static const std::string directory = qbench::ScratchDirectory("bench-upkeep");
  static soaphub::SoapHubPeer hub("answer", "", "", Tables(directory));
  return hub;
}

std::string Upkeep() {
  std::string command = std::string("env -u OPSCTL_PASSWORD OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
                        " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() +
                        " OPSCTL_STEP=kept " + OPSCTL + " upkeepprobe -o STOP -m";
  for (int n = 0; n < kSystems; ++n) command += " " + System(n);
  return command;
}

void BM_UpkeepDriver(benchmark::State& state) {
  for (auto _ : state) {
    if (benchcli::Run(Upkeep()) != 0) {
      state.SkipWithError("upkeepprobe failed");
      break;
    }
  }
}
BENCHMARK(BM_UpkeepDriver)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlBodies(benchmark::State& state) {
  const int before = benchcli::Bodies(TheHub());
  if (benchcli::Run(Upkeep()) != 0) {
    state.SkipWithError("upkeepprobe failed");
    return;
  }
  const int bodies = benchcli::Bodies(TheHub());
  if (bodies - before < kRequests) {
    state.SkipWithError("the run left too few bodies");
    return;
  }
  // The same bodies, one after the other over one connection.
  const std::string config = benchcli::CurlConfig(TheHub(), before + 1, bodies, false);
  const std::string command = "curl -K " + config;
  for (auto _ : state) {
    if (benchcli::Run(command) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlBodies)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN(
    {{"time per upkeepprobe run over 100 systems with 10 situations each: opsctl "
      "upkeepprobe / curl posting its bodies over one connection",
      "BM_UpkeepDriver", "BM_CurlBodies"}})
