// dropsink of a destination that 1,000 situations name, through the driver double and the
// SOAP-hub double, against curl posting the same 1,000 situation updates one after the
// other. The look-up and the situations' select are answered from a script, so every run
// finds the destination and rewrites all 1,000 again. The bodies are posted without a
// password, so the double records them as they were sent.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qbench/peer_ratio.h"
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
  static const std::string directory = qtest::FreshDirectory("bench-dropsink");
  static soaphub::SoapHubPeer hub("answer", "", "", Tables(directory), Answers(directory));
  return hub;
}

int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string Dropsink() {
  return std::string("env -u OPSCTL_PASSWORD OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
         " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() + " OPSCTL_STEP=kept " +
         OPSCTL + " dropsink -i 5 -f";
}

int Bodies() {
  int bodies = 0;
  while (std::ifstream(TheHub().record() + "/body-" + std::to_string(bodies + 1) + ".xml"))
    ++bodies;
  return bodies;
}

void BM_DropsinkDriver(benchmark::State& state) {
  for (auto _ : state) {
    if (Run(Dropsink()) != 0) {
      state.SkipWithError("dropsink failed");
      break;
    }
  }
}
BENCHMARK(BM_DropsinkDriver)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlUpdates(benchmark::State& state) {
  const int before = Bodies();
  if (Run(Dropsink()) != 0) {
    state.SkipWithError("dropsink failed");
    return;
  }
  // The run's last 1,000 bodies are the situation updates.
  const int bodies = Bodies();
  if (bodies - before < kSituations + 3) {
    state.SkipWithError("the run left too few bodies");
    return;
  }
  // Each body on a connection of its own and without waiting for a "100 Continue", as the
  // command's client posts them; the 1,000 requests are in a config file, as one command
  // line could not hold them.
  const std::string config = TheHub().record() + "/curl.config";
  {
    std::ofstream out(config);
    for (int b = bodies - kSituations + 1; b <= bodies; ++b)
      out << (b > bodies - kSituations + 1 ? "next\n" : "") << "silent\nfail\nrequest = \"POST\"\n"
          << "header = \"Content-Type: text/xml\"\nheader = \"Expect:\"\n"
          << "header = \"Connection: close\"\ndata-binary = \"@" << TheHub().record() << "/body-"
          << b << ".xml\"\nurl = \"" << TheHub().url() << "\"\n";
  }
  const std::string command = "curl -K " + config;
  for (auto _ : state) {
    if (Run(command) != 0) {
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
