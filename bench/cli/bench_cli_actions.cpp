// newtask creating one definition (the type's affinities, the name and key checks, the
// insert) through the driver double and the SOAP-hub double, against curl posting the
// same four bodies one after the other. The bodies are posted without a password, so the
// double records them as they were sent.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "soaphub/soaphub_peer.h"

namespace {

// The affinity request and the three statements of one run.
constexpr int kBodies = 4;

std::string Tables() {
  const std::string path = qbench::ScratchDirectory("bench-cli-actions") + "/tables.sql";
  std::ofstream out(path);
  out << soaphub::ReadFile(soaphub::kFixtures + "/soaphub/hub_tables.sql") << "\n"
      << soaphub::ReadFile(soaphub::kFixtures + "/cli/actions/hub_tables.sql") << "\n";
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static soaphub::SoapHubPeer hub("answer", "", "", Tables());
  return hub;
}

// The exit status of a shell command with its output dropped.
int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

int runs = 0;  // each run creates a definition of its own name and key

std::string Newtask() {
  const std::string n = std::to_string(++runs);
  return std::string("env -u OPSCTL_PASSWORD OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
         " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() + " OPSCTL_STEP=kept " +
         OPSCTL + " newtask -n Bench_" + n +
         " -t ux -p 'CMD=echo \"a\" <b> & c' DESC=bench KEY=BENCH_" + n;
}

int Bodies() {
  int bodies = 0;
  while (std::ifstream(TheHub().record() + "/body-" + std::to_string(bodies + 1) + ".xml"))
    ++bodies;
  return bodies;
}

void BM_NewtaskDriver(benchmark::State& state) {
  for (auto _ : state) {
    if (Run(Newtask()) != 0) {
      state.SkipWithError("newtask failed");
      break;
    }
  }
}
BENCHMARK(BM_NewtaskDriver)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlBodies(benchmark::State& state) {
  if (Run(Newtask()) != 0) {
    state.SkipWithError("newtask failed");
    return;
  }
  const int bodies = Bodies();
  if (bodies < kBodies) {
    state.SkipWithError("the run left too few bodies");
    return;
  }
  // Each body on a connection of its own and without waiting for a "100 Continue", as the
  // command's client posts them.
  std::string command = "curl -sf";
  for (int b = bodies - kBodies + 1; b <= bodies; ++b)
    command += std::string(b > bodies - kBodies + 1 ? " --next -sf" : "") +
               " -X POST -H 'Content-Type: text/xml' -H 'Expect:' -H 'Connection: close'"
               " --data-binary @" +
               TheHub().record() + "/body-" + std::to_string(b) + ".xml '" + TheHub().url() + "'";
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlBodies)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per newtask run: opsctl newtask / curl posting its 4 bodies",
              "BM_NewtaskDriver", "BM_CurlBodies"}})
