// dropsink of a destination that 1,000 situations name, through the driver double and the
// SOAP-hub double, against curl posting the same 1,000 situation updates one after the
// other. The look-up and the situations' select are answered from a script, so every run
// finds the destination and rewrites all 1,000 again. The bodies are posted without a
// password, so the double records them as they were sent.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "driver_runs.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "soaphub/soaphub_peer.h"

namespace {

constexpr int kSituations = 1000;

std::string Situation(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "Sit_%04d", n);
  return name;
}

std::string Sitinfo(int n) { return "SEV=Critical;TDST=" + std::to_string(n % 7) + ",5;TFWD=Y"; }

std::string Tables(const std::string& directory) {
  const std::string path = directory + "/tables.sql";
  std::ofstream out(path);
  out << soaphub::ReadFile(soaphub::kFixtures + "/soaphub/hub_tables.sql") << "\n"
      << soaphub::ReadFile(soaphub::kFixtures + "/cli/actions/sink_tables.sql") << "\n";
  for (int n = 0; n < kSituations; ++n)
    out << "INSERT INTO Y7SRV.TSITDESC VALUES ('" << Situation(n) << "', '" << Sitinfo(n)
        << "');\n";
  return path;
}

std::string Answers(const std::string& directory) {
  const std::string path = directory + "/answers";
  std::ofstream out(path);
  out << "? SELECT SRVRNAME FROM Y7SRV.EVNTSERVER WHERE ID = 5\nSRVRNAME\nFive\n"
      << "?~ SELECT SITNAME, SITINFO FROM Y7SRV\\.TSITDESC WHERE .*\nSITNAME|SITINFO\n";
  for (int n = 0; n < kSituations; ++n) out << Situation(n) << "|" << Sitinfo(n) << "\n";
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static const std::string directory = qbench::ScratchDirectory("bench-dropsink");
  static soaphub::SoapHubPeer hub("answer", "", "", Tables(directory), Answers(directory));
  return hub;
}

std::string Dropsink() {
  return std::string("env -u OPSCTL_PASSWORD OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
         " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() + " OPSCTL_STEP=kept " +
         OPSCTL + " dropsink -i 5 -f";
}

void BM_DropsinkDriver(benchmark::State& state) {
  for (auto _ : state) {
    if (benchcli::Run(Dropsink()) != 0) {
      state.SkipWithError("dropsink failed");
      break;
    }
  }
}
BENCHMARK(BM_DropsinkDriver)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlUpdates(benchmark::State& state) {
  const int before = benchcli::Bodies(TheHub());
  if (benchcli::Run(Dropsink()) != 0) {
    state.SkipWithError("dropsink failed");
    return;
  }
  // The run's last 1,000 bodies are the situation updates.
  const int bodies = benchcli::Bodies(TheHub());
  if (bodies - before < kSituations + 3) {
    state.SkipWithError("the run left too few bodies");
    return;
  }
  // Each body on a connection of its own, as the command's client posts them.
  const std::string config = benchcli::CurlConfig(TheHub(), bodies - kSituations + 1, bodies, true);
  const std::string command = "curl -K " + config;
  for (auto _ : state) {
    if (benchcli::Run(command) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlUpdates)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN(
    {{"time per dropsink run over 1,000 situations: opsctl dropsink / curl posting its "
      "1,000 updates",
      "BM_DropsinkDriver", "BM_CurlUpdates"}})
